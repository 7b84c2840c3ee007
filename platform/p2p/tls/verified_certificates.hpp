// The peer certificates a host has verified, by their exact DER encoding, and the peer each
// speaks for.
//
// A host keeps one certificate for its identity across its connections, so a peer that connects
// again presents the same bytes, and the checks that depend on those bytes alone (the
// self-signature, the extensions, the identity signature: two signature checks, most of the
// cost of a verification) need not run twice. What depends on the moment and the caller, the
// validity period and the expected peer, is judged at every use, and the TLS handshake itself
// still proves that the peer holds the certificate's key. Only certificates that passed are
// kept, at most kCapacity of them, the oldest forgotten first. Safe to use from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/p2p/error.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/p2p/tls/openssl_handles.hpp"

namespace p2p::tls {

class VerifiedCertificates {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // verify_certificate's answer (certificate.hpp), with the bytes-only checks taken from an
  // earlier verification of the same certificate when there was one.
  // REQUIRES: `certificate` is not null.
  Result<PeerId> verify(X509* certificate, const std::optional<PeerId>& expected_peer);

 private:
  std::optional<PeerId> known(const std::string& der);
  void remember(std::string der, const PeerId& peer);

  std::mutex mutex_;  // guards the two members below
  std::unordered_map<std::string, PeerId> peers_;
  std::deque<std::string> oldest_first_;
};

}  // namespace p2p::tls
