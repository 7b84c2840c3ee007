// Any text either fails to decode or carries a key that, written back as a wallet address,
// decodes to the same key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/crypto/ss58.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = crypto::ss58_decode(text);
  if (!key) return 0;
  auto again = crypto::ss58_decode(crypto::ss58_encode(*key));
  if (!again || *again != *key) std::abort();
  return 0;
}
