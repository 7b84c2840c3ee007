/*
 * Derives message identifiers from the data alone and checks a configuration rule by rule,
 * stopping at the first one broken.
 */
#include "platform/p2p/gossipsub/config.hpp"

#include "platform/crypto/sha.hpp"

namespace p2p::gossipsub {

MessageId gossip_message_id(const Message& message) {
  static constexpr std::size_t kIdLength = 16;
  const crypto::Sha256Digest digest = message.data ? crypto::sha256(crypto::ByteView(*message.data))
                                                   : crypto::sha256(crypto::ByteView{});
  return MessageId(digest.begin(), digest.begin() + kIdLength);
}

std::expected<void, Error> validate(const Config& config) {
  const auto invalid = [](std::string_view text) {
    return std::unexpected(Error{ErrorKind::kInvalidConfig, std::string(text)});
  };
  // Equal degrees pass; the defaults give 4 <= 6 <= 10.
  if (config.mesh_n_low > config.mesh_n || config.mesh_n > config.mesh_n_high) {
    return invalid(errors::kBadDegrees);
  }
  if (config.history_gossip == 0 || config.history_gossip > config.history_length) {
    return invalid(errors::kBadHistory);
  }
  if (config.heartbeat_interval.count() <= 0 || config.explicit_peer_ticks == 0) {
    return invalid(errors::kBadTiming);
  }
  if (!config.message_id_fn) {
    return invalid(errors::kNoMessageIdFn);
  }
  // RPCs that would overfill the queue are dropped, so with a smaller queue a frame of the largest
  // size could never be sent. Equal sizes pass; the defaults are 4194304 against 65536.
  if (config.max_outbound_queue_size < config.max_transmit_size) {
    return invalid(errors::kBadOutboundQueue);
  }
  return {};
}

}  // namespace p2p::gossipsub
