// Binary and text forms must never crash, and whatever parses must round-trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/p2p/multiaddr/multiaddr.hpp"

// Anything from_bytes accepts must encode back to identical bytes. Text gets no such comparison,
// because several spellings, such as a trailing '/', name one address; there the parser just has
// to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  if (auto address = p2p::Multiaddr::from_bytes(bytes)) {
    if (address->to_bytes() != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {
      std::abort();
    }
    auto again = p2p::Multiaddr::from_text(address->to_text());
    if (!again || *again != *address) {
      std::abort();
    }
  }
  (void)p2p::Multiaddr::from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
