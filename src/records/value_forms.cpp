/*
 * Supplies the placeholder peer id of default-constructed records and the check of a hash text,
 * which tests length and digits but computes no digest.
 */
#include "src/records/value_forms.hpp"

#include <algorithm>

namespace records {

const PeerId& unset_peer_id() {
  // Built on first use and kept, so the returned reference stays valid.
  static const PeerId kUnset = p2p::PeerId::from_bytes(std::array<std::uint8_t, 2>{0, 0}).value();
  return kUnset;
}

bool is_hash_text(std::string_view text) {
  constexpr std::size_t kDigits = 64;
  return text.size() == kDigits && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace records
