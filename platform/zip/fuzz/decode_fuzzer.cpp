// Any bytes as the compressed data of one entry: the first byte picks the method, the second
// the size of the input chunks (so chunk boundaries fall anywhere), the rest is the stream.
// Decoding ends in success or an entry error, never a crash, a hang or unbounded output.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/zip/decode.hpp"
#include "platform/zip/testing/chunked_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using zip::Method;
  constexpr std::array kMethods = {Method::kStored, Method::kDeflate, Method::kDeflate64,
                                   Method::kBzip2,  Method::kLzma,    Method::kZstd,
                                   Method::kXz};
  zip::Entry entry;
  entry.method = static_cast<std::uint16_t>(kMethods[(data[0] & 0x7F) % kMethods.size()]);
  entry.flags = data[0] & 0x80 ? 0x0002 : 0;  // LZMA: end marker or the size below
  entry.uncompressed_size = 1 << 20;
  std::size_t chunk = data[1] % 64 + 1;
  zip::testing::ChunkedInput input(std::span(data + 2, size - 2), {chunk, 2 * chunk + 1});

  std::size_t taken = 0;
  auto result = zip::detail::decode(
      entry, input, [&](std::span<const std::uint8_t> out) -> std::expected<void, zip::EntryError> {
        if (out.empty() || out.size() > zip::detail::kChunkSize) std::abort();
        taken += out.size();
        if (taken > entry.uncompressed_size) return std::unexpected(zip::EntryError::kSizeMismatch);
        return {};
      });
  (void)result;
  return 0;
}
