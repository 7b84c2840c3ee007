/*
 * Makes one Ed25519 key in the constructor and hands it out as an encoded public key, a peer id
 * and a signer.
 */
#include "platform/p2p/tls/tests/test_identity.hpp"

#include <stdexcept>

namespace p2p::tls::testing {

TestIdentity::TestIdentity() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (!key_) {
    throw std::runtime_error("no Ed25519 key");
  }
}

std::vector<std::uint8_t> TestIdentity::public_key() const {
  // The last prefix byte, 0x20, is the 32 bytes of raw key that follow, so the whole is 4 + 32 =
  // 36 bytes.
  std::vector<std::uint8_t> encoded = {0x08, 0x01, 0x12, 0x20};
  encoded.resize(36);
  std::size_t length = 32;
  EVP_PKEY_get_raw_public_key(key_.get(), encoded.data() + 4, &length);
  return encoded;
}

std::vector<std::uint8_t> TestIdentity::peer_id() const {
  return peer_id_of(public_key());
}

IdentitySigner TestIdentity::signer() const {
  // The lambda borrows this pointer and takes no reference to the key, so the TestIdentity must
  // outlive its signers.
  EVP_PKEY* key = key_.get();
  return IdentitySigner{public_key(), [key](std::span<const std::uint8_t> message) {
                          std::vector<std::uint8_t> signature(64);
                          std::size_t length = signature.size();
                          EVP_MD_CTX* context = EVP_MD_CTX_new();
                          // Ed25519 does its own hashing, so no digest is named.
                          EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
                          EVP_DigestSign(context, signature.data(), &length, message.data(),
                                         message.size());
                          EVP_MD_CTX_free(context);
                          return signature;
                        }};
}

}  // namespace p2p::tls::testing
