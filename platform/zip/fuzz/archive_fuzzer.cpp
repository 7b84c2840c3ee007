// Any bytes either fail to read as an archive or give entries whose extraction ends in success
// or an entry error, never a crash, a hang or unbounded output: a sink that has taken more than
// 4 MiB of one entry stops it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "platform/zip/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = zip::Archive::read(
      std::make_unique<zip::MemorySource>(std::span<const std::uint8_t>(data, size)));
  if (!archive) return 0;
  constexpr std::size_t kBudget = 4 << 20;
  for (std::size_t i = 0; i < archive->size() && i < 64; ++i) {
    std::size_t taken = 0;
    auto result = archive->extract(i, [&](std::span<const std::uint8_t> chunk) {
      if (chunk.empty() || chunk.size() > 64 * 1024) std::abort();
      taken += chunk.size();
      return taken <= kBudget;
    });
    // A successful entry delivered exactly the size the directory records.
    if (result && taken != archive->entry(i).uncompressed_size) std::abort();
  }
  return 0;
}
