/*
 * Tells which peer a certificate speaks for, running the full check only when its bytes are not in
 * the map. Lookup and insertion lock separately, so the check runs outside the lock and two
 * connections may verify the same certificate at once.
 */
#include "platform/p2p/tls/verified_certificates.hpp"

#include "platform/p2p/tls/certificate.hpp"

namespace p2p::tls {

Result<PeerId> VerifiedCertificates::verify(X509* certificate,
                                            const std::optional<PeerId>& expected_peer) {
  if (auto valid = check_validity_period(certificate); !valid) {
    return std::unexpected(valid.error());
  }
  const auto encoded = certificate_der(certificate);
  std::string der(encoded.begin(), encoded.end());
  // An empty encoding is neither looked up nor remembered; it would be one key shared by different
  // certificates.
  std::optional<PeerId> peer = der.empty() ? std::nullopt : known(der);
  if (!peer) {
    auto checked = certificate_peer(certificate);
    if (!checked) {
      return checked;
    }
    if (!der.empty()) {
      remember(std::move(der), *checked);
    }
    peer = std::move(*checked);
  }
  return check_expected_peer(std::move(*peer), expected_peer);
}

std::optional<PeerId> VerifiedCertificates::known(const std::string& der) {
  const std::lock_guard lock(mutex_);
  if (const auto found = peers_.find(der); found != peers_.end()) {
    return found->second;
  }
  return std::nullopt;
}

void VerifiedCertificates::remember(std::string der, const PeerId& peer) {
  const std::lock_guard lock(mutex_);
  if (peers_.contains(der)) {
    return;  // another connection verified it meanwhile
  }
  // The deque holds each map key once, in insertion order; a hit does not move it.
  if (peers_.size() >= kCapacity) {
    peers_.erase(oldest_first_.front());
    oldest_first_.pop_front();
  }
  peers_.emplace(der, peer);
  oldest_first_.push_back(std::move(der));
}

}  // namespace p2p::tls
