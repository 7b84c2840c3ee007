#include "platform/p2p/gossipsub/config.hpp"

#include "platform/crypto/sha.hpp"

namespace p2p::gossipsub {

MessageId gossip_message_id(const Message& message) {
  static constexpr std::size_t kIdLength = 16;
  const crypto::Sha256Digest digest = message.data ? crypto::sha256(crypto::ByteView(*message.data))
                                                   : crypto::sha256(crypto::ByteView{});
  return MessageId(digest.begin(), digest.begin() + kIdLength);
}

}  // namespace p2p::gossipsub
