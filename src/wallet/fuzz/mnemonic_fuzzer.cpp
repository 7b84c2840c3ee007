// Any text either is refused as a phrase or encodes entropy whose own phrase reads back to the
// same entropy.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/wallet/mnemonic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entropy = wallet::entropy_from_mnemonic(text);
  if (!entropy) return 0;
  auto phrase = wallet::mnemonic_from_entropy(*entropy);
  if (!phrase) std::abort();
  auto again = wallet::entropy_from_mnemonic(*phrase);
  if (!again || *again != *entropy) std::abort();
  return 0;
}
