// The multistream parser must never crash or read past its input, and an accepted message must
// re-encode to exactly the bytes it consumed.
#include <cstdint>
#include <cstdlib>

#include "platform/p2p/multistream/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  while (!bytes.empty()) {
    auto parsed = p2p::multistream::parse_message(bytes);
    if (!parsed || !*parsed) {
      break;
    }
    const auto& message = **parsed;
    if (message.consumed > bytes.size() ||
        p2p::multistream::encode_message(message.text) !=
            std::vector<std::uint8_t>(
                bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(message.consumed))) {
      std::abort();
    }
    bytes = bytes.subspan(message.consumed);
  }
  return 0;
}
