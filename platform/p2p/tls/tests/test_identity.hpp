// An Ed25519 identity for the tests, made directly with OpenSSL.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/p2p/tls/identity_binding.hpp"
#include "platform/p2p/tls/openssl_handles.hpp"

namespace p2p::tls::testing {

class TestIdentity {
 public:
  TestIdentity();
  IdentitySigner signer() const;
  std::vector<std::uint8_t> public_key() const;  // protobuf encoding
  std::vector<std::uint8_t> peer_id() const;

 private:
  PkeyPtr key_;
};

}  // namespace p2p::tls::testing
