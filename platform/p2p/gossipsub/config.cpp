#include "platform/p2p/gossipsub/config.hpp"

#include <openssl/sha.h>

namespace p2p::gossipsub {

MessageId gossip_message_id(const Message& message) {
  static constexpr std::size_t kIdLength = 16;
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  const Bytes empty;
  const Bytes& data = message.data ? *message.data : empty;
  SHA256(data.data(), data.size(), digest);
  return MessageId(digest, digest + kIdLength);
}

}  // namespace p2p::gossipsub
