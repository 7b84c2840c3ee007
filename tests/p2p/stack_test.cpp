/*
 * Checks the standard host parts over loopback connections: the order in which security protocols
 * are offered, which one a dialer and listener settle on, and an echo over WebSocket. To see the
 * choice, each security upgrade of the dialer is wrapped in a recorder that writes its protocol id
 * to a string shared with the test. The test reads that string once the connect has returned.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "platform/p2p/tls/tls_upgrade.hpp"

namespace p2p {
namespace {

using namespace p2p::testing;

// Passes the handshake to `inner` and notes which protocol the upgrader chose.
class RecordingSecurity final : public SecurityUpgrade {
 public:
  RecordingSecurity(std::unique_ptr<SecurityUpgrade> inner, std::shared_ptr<std::string> chosen)
      : inner_(std::move(inner)), chosen_(std::move(chosen)) {}

  // The inner id is passed on unchanged, so negotiation sees the same protocols as without the
  // wrapper.
  std::string_view protocol_id() const override { return inner_->protocol_id(); }

  Awaitable<Result<std::unique_ptr<SecureConnection>>> secure(
      std::unique_ptr<RawConnection> connection, const Keypair& local, Role role,
      std::optional<PeerId> expected_peer) override {
    *chosen_ = std::string(inner_->protocol_id());
    co_return co_await inner_->secure(std::move(connection), local, role, expected_peer);
  }

 private:
  std::unique_ptr<SecurityUpgrade> inner_;
  std::shared_ptr<std::string> chosen_;
};

std::unique_ptr<Host> make_recording_host(runtime::ThreadPool& pool,
                                          std::shared_ptr<std::string> chosen) {
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  // Each upgrade is wrapped in its own slot, which keeps the order of preference.
  for (auto& security : parts.securities) {
    security = std::make_unique<RecordingSecurity>(std::move(security), chosen);
  }
  return std::make_unique<Host>(pool.executor(), std::move(parts));
}

std::unique_ptr<Host> make_noise_only_host(runtime::ThreadPool& pool) {
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  parts.securities.clear();
  parts.securities.push_back(std::make_unique<noise::NoiseUpgrade>());
  return std::make_unique<Host>(pool.executor(), std::move(parts));
}

TEST(StandardStack, OffersTlsFirstAndFallsBackToNoise) {
  {
    runtime::ThreadPool pool(1);
    auto host = make_host(pool);
    EXPECT_EQ(host->security_protocols(),
              (std::vector<std::string_view>{tls::kProtocolId, noise::kProtocolId}));
    run_blocking(pool, host->stop());
  }
  struct Case {
    bool listener_noise_only;
    std::string_view expected;
  };
  // With false both sides offer TLS and Noise, and TLS, listed first, is expected; with true Noise
  // is the only protocol they share.
  for (const Case& c : {Case{false, tls::kProtocolId}, Case{true, noise::kProtocolId}}) {
    runtime::ThreadPool pool(2);
    // A fresh string per case, so an id from the previous one cannot satisfy the check.
    auto chosen = std::make_shared<std::string>();
    auto dialer = make_recording_host(pool, chosen);
    auto listener = c.listener_noise_only ? make_noise_only_host(pool) : make_host(pool);
    auto address = listen_on_loopback(pool, *listener);

    auto peer = run_blocking(pool, dialer->connect(address));
    ASSERT_TRUE(peer.has_value()) << c.expected << ": " << peer.error().text;
    EXPECT_EQ(*peer, listener->local_peer());
    EXPECT_EQ(*chosen, c.expected);

    run_blocking(pool, dialer->stop());
    run_blocking(pool, listener->stop());
  }
}

TEST(StandardStack, ServesWebSocketAddresses) {
  runtime::ThreadPool pool(2);
  auto a = make_host(pool);
  auto b = make_host(pool);
  // Port 0 lets the system pick a free port, so the dial below must use the address that listen
  // returned.
  auto bound = run_blocking(pool, a->listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0/ws")));
  ASSERT_TRUE(bound.has_value()) << bound.error().text;
  ASSERT_EQ(bound->front().components().back().protocol, MultiaddrProtocol::kWs);

  auto echo = serve_echo(pool, *a);
  auto peer = run_blocking(pool, b->connect(bound->front()));
  ASSERT_TRUE(peer.has_value()) << peer.error().text;
  EXPECT_EQ(*peer, a->local_peer());
  auto back = run_blocking(pool, echo_through(*b, *peer, pattern(10'000, 3)));
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_EQ(*back, pattern(10'000, 3));

  run_blocking(pool, a->stop());
  run_blocking(pool, b->stop());
}

}  // namespace
}  // namespace p2p
