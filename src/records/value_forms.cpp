#include "src/records/value_forms.hpp"

namespace records {

const PeerId& unset_peer_id() {
  static const PeerId kUnset = p2p::PeerId::from_bytes(std::array<std::uint8_t, 2>{0, 0}).value();
  return kUnset;
}

}  // namespace records
