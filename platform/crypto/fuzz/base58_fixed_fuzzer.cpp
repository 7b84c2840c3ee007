// The fixed-width base58 forms against the general loops: the input's bytes encoded, and the
// input read as text decoded, must give the same text, bytes or refusal on both.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/crypto/base58.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const crypto::ByteView bytes(data, size);
  if (size <= crypto::base58_fixed_bytes) {
    std::array<char, crypto::base58_fixed_text> text;
    const std::size_t length = crypto::base58_encode_to(bytes, text);
    if (std::string_view(text.data(), length) != crypto::detail::base58_encode_general(bytes)) {
      std::abort();
    }
  }
  if (size <= crypto::base58_fixed_text) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::array<std::uint8_t, crypto::base58_fixed_text> decoded;
    const auto fixed = crypto::base58_decode_to(text, decoded);
    const auto general = crypto::detail::base58_decode_general(text);
    if (fixed.has_value() != general.has_value()) std::abort();
    if (!fixed) {
      if (fixed.error() != general.error()) std::abort();
    } else if (!std::equal(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(*fixed),
                           general->begin(), general->end())) {
      std::abort();
    }
  }
  return 0;
}
