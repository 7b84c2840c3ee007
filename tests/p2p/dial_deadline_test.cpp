#include <gtest/gtest.h>

#include <array>
#include <future>
#include <vector>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"
#include "platform/p2p/transport/upgrader.hpp"

namespace p2p {
namespace {

using namespace p2p::testing;

constexpr auto kPatience = std::chrono::seconds(30);

// A loopback listener nobody accepts from: the kernel completes each TCP handshake (the
// backlog holds it) and then nothing is ever said.
struct SilentListener {
  explicit SilentListener(runtime::ThreadPool& pool) : tcp(pool.executor()) {
    auto bound = run_blocking(pool, tcp.listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0")));
    EXPECT_TRUE(bound.has_value());
    listener = std::move(*bound);
    address = listener->addresses().front();
  }
  TcpTransport tcp;
  std::unique_ptr<Listener> listener;
  Multiaddr address;
};

// A dial in flight; its outcome travels through an optional (use_future needs a default).
using PendingConnect = std::future<std::optional<Result<PeerId>>>;

PendingConnect connect_later(runtime::ThreadPool& pool, Host& host, const Multiaddr& address) {
  return boost::asio::co_spawn(
      boost::asio::make_strand(pool.executor()),
      [](Host& h, Multiaddr to) -> Awaitable<std::optional<Result<PeerId>>> {
        co_return co_await h.connect(to);
      }(host, address),
      boost::asio::use_future);
}

// The outcome of `pending`, once it has come (a generous bound: none means it never did).
std::optional<Result<PeerId>> outcome_of(PendingConnect& pending) {
  if (pending.wait_for(kPatience) != std::future_status::ready) {
    return std::nullopt;
  }
  return pending.get();
}

// Each silent dial ends as a time-out instead of holding its slot, so a dial queued behind a
// full set of them still connects.
TEST(DialDeadline, SilentPeersTimeOutAndFreeTheirSlots) {
  runtime::ThreadPool pool(3);
  auto healthy = make_host(pool);
  const Multiaddr healthy_address = listen_on_loopback(pool, *healthy);
  auto dialer = make_host(pool, negotiating_within(std::chrono::seconds(1)));
  SilentListener silent(pool);

  std::vector<PendingConnect> silent_dials;
  for (std::size_t i = 0; i < dialer->config().dial_concurrency; ++i) {
    silent_dials.push_back(connect_later(pool, *dialer, silent.address));
  }
  auto good = connect_later(pool, *dialer, healthy_address);

  auto peer = outcome_of(good);
  ASSERT_TRUE(peer.has_value()) << "the healthy dial did not end";
  ASSERT_TRUE(peer->has_value()) << peer->error().text;
  EXPECT_EQ(**peer, healthy->local_peer());
  for (auto& dial : silent_dials) {
    auto outcome = outcome_of(dial);
    ASSERT_TRUE(outcome.has_value()) << "a silent dial did not end";
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().kind, ErrorKind::kTimeout) << outcome->error().text;
  }
  auto reported = next_event_of<OutgoingConnectionError>(pool, *dialer);
  ASSERT_TRUE(reported.has_value());
  EXPECT_EQ(reported->address, silent.address);
  EXPECT_EQ(reported->error.kind, ErrorKind::kTimeout);

  run_blocking(pool, dialer->stop());
  run_blocking(pool, healthy->stop());
}

// A peer that completes the connection upgrade and then accepts streams without ever answering
// on them.
class MutePeer {
 public:
  explicit MutePeer(runtime::ThreadPool& pool)
      : parts_(standard_host_parts(pool.executor(), Keypair::generate())), tcp_(pool.executor()) {
    auto bound = run_blocking(pool, tcp_.listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0")));
    EXPECT_TRUE(bound.has_value());
    listener_ = std::move(*bound);
    stack_.identity = &parts_.identity;
    for (auto& security : parts_.securities) {
      stack_.securities.push_back(security.get());
    }
    stack_.muxer = parts_.muxer.get();
    serving_ = runtime::spawn(pool.executor(), serve());
  }
  ~MutePeer() { serving_.abort(); }

  Multiaddr address() const {
    return listener_->addresses().front().with(
        {MultiaddrProtocol::kP2p, PeerId::from_public_key(parts_.identity.public_key())});
  }
  runtime::TaskHandle& serving() { return serving_; }

 private:
  Awaitable<void> serve() {
    auto raw = co_await listener_->accept();
    if (!raw) {
      co_return;
    }
    auto upgraded =
        co_await upgrade_connection(stack_, std::move(*raw), Role::kResponder, std::nullopt);
    if (!upgraded) {
      co_return;
    }
    std::vector<std::unique_ptr<MuxedStream>> held;
    while (auto stream = co_await upgraded->muxer->accept_stream()) {
      held.push_back(std::move(*stream));
    }
  }

  HostParts parts_;
  TcpTransport tcp_;
  std::unique_ptr<Listener> listener_;
  UpgradeStack stack_;
  runtime::TaskHandle serving_;
};

TEST(DialDeadline, StreamWhosePeerNeverAnswersTimesOut) {
  runtime::ThreadPool pool(3);
  MutePeer mute(pool);
  auto dialer = make_host(pool, negotiating_within(std::chrono::seconds(1)));
  auto peer = run_blocking(pool, dialer->connect(mute.address()));
  ASSERT_TRUE(peer.has_value()) << peer.error().text;

  auto opened = run_blocking(
      pool, runtime::with_timeout(kPatience, dialer->open_stream(*peer, std::string(kEcho))));
  ASSERT_TRUE(opened.has_value()) << "open_stream did not end";
  ASSERT_FALSE(opened->has_value());
  EXPECT_EQ(opened->error().kind, ErrorKind::kTimeout);
  EXPECT_EQ(opened->error().text.find(host_errors::kStreamNegotiationTimeout), 0u)
      << opened->error().text;
  EXPECT_TRUE(dialer->is_connected(*peer));
  run_blocking(pool, dialer->stop());
  // The dialer's stop closes the connection, which ends the mute peer's accepting too; waiting
  // for that leaves nothing for an abort to race with.
  auto served = run_blocking(pool, runtime::with_timeout(kPatience, mute.serving().join()));
  EXPECT_TRUE(served.has_value()) << "the mute peer's connection outlived the dialer's stop";
}

// A peer that upgrades a connection to `address` by hand and then opens streams on it without
// ever negotiating a protocol on them.
class SilentOpener {
 public:
  SilentOpener(runtime::ThreadPool& pool, const Multiaddr& address)
      : parts_(standard_host_parts(pool.executor(), Keypair::generate())), tcp_(pool.executor()) {
    stack_.identity = &parts_.identity;
    for (auto& security : parts_.securities) {
      stack_.securities.push_back(security.get());
    }
    stack_.muxer = parts_.muxer.get();
    auto raw = run_blocking(pool, tcp_.dial(address.without_peer_id()));
    EXPECT_TRUE(raw.has_value());
    auto upgraded = run_blocking(
        pool, upgrade_connection(stack_, std::move(*raw), Role::kInitiator, address.peer_id()));
    EXPECT_TRUE(upgraded.has_value());
    muxer_ = std::move(upgraded->muxer);
  }

  PeerId peer() const { return PeerId::from_public_key(parts_.identity.public_key()); }
  Muxer& muxer() { return *muxer_; }

 private:
  HostParts parts_;
  TcpTransport tcp_;
  UpgradeStack stack_;
  std::unique_ptr<Muxer> muxer_;
};

// Opens `count` streams that say nothing and answers whether each of them ended (reset by the
// host) before kPatience: what the first read of each answered, in order.
std::vector<std::optional<Result<std::size_t>>> open_silent_streams(runtime::ThreadPool& pool,
                                                                    Muxer& muxer,
                                                                    std::size_t count) {
  return run_blocking(
      pool,
      [](Muxer& m, std::size_t n) -> Awaitable<std::vector<std::optional<Result<std::size_t>>>> {
        std::vector<std::unique_ptr<MuxedStream>> streams;
        for (std::size_t i = 0; i < n; ++i) {
          auto stream = co_await m.open_stream();
          if (stream) {
            streams.push_back(std::move(*stream));
          }
        }
        std::vector<std::optional<Result<std::size_t>>> reads;
        for (auto& stream : streams) {
          std::array<std::uint8_t, 64> buffer{};
          reads.push_back(co_await runtime::with_timeout(kPatience, stream->read_some(buffer)));
        }
        co_return reads;
      }(muxer, count));
}

// An inbound stream whose opener never proposes a protocol is reset once the negotiation time
// has run out, each of several at once and one opened after the others ended as well; the
// connection stays.
TEST(DialDeadline, InboundStreamNeverNegotiatedIsResetAtTheDeadline) {
  runtime::ThreadPool pool(3);
  auto host = make_host(pool, negotiating_within(std::chrono::seconds(1)));
  const Multiaddr address = listen_on_loopback(pool, *host);
  SilentOpener opener(pool, address);

  for (const std::size_t at_once : {std::size_t{3}, std::size_t{1}}) {
    SCOPED_TRACE(at_once);
    const auto reads = open_silent_streams(pool, opener.muxer(), at_once);
    ASSERT_EQ(reads.size(), at_once);
    for (const auto& read : reads) {
      ASSERT_TRUE(read.has_value()) << "the host never ended a silent stream";
      EXPECT_FALSE(read->has_value()) << "a silent stream ended cleanly instead of by a reset";
    }
    EXPECT_TRUE(host->is_connected(opener.peer()));
  }
  EXPECT_TRUE(run_blocking(pool, opener.muxer().close()).has_value());
  run_blocking(pool, host->stop());
}

// stop() ends the dial that is running and the ones queued behind it, and nothing of the host
// lives on after it: neither a queued dial nor a running one keeps its state.
TEST(DialDeadline, StopEndsRunningAndQueuedDialsAndFreesTheHost) {
  std::weak_ptr<Behaviour> behaviour;
  {
    runtime::ThreadPool pool(2);
    SilentListener silent(pool);
    auto parts = standard_host_parts(pool.executor(), Keypair::generate(),
                                     negotiating_within(std::chrono::seconds(600), 1));
    parts.behaviours.push_back(std::make_shared<ping::HostBehaviour>());
    behaviour = parts.behaviours.back();
    auto dialer = std::make_unique<Host>(pool.executor(), std::move(parts));

    std::vector<PendingConnect> dials;
    for (int i = 0; i < 3; ++i) {
      dials.push_back(connect_later(pool, *dialer, silent.address));
    }
    // The first dial has connected and waits for the upgrade; the others wait for its slot.
    auto first = run_blocking(pool, silent.listener->accept());
    ASSERT_TRUE(first.has_value());
    run_blocking(pool, dialer->stop());
    for (auto& dial : dials) {
      auto outcome = outcome_of(dial);
      ASSERT_TRUE(outcome.has_value()) << "stop() left a dial running";
      ASSERT_FALSE(outcome->has_value());
      EXPECT_EQ(outcome->error().kind, ErrorKind::kClosed) << outcome->error().text;
    }
    auto after = run_blocking(pool, dialer->connect(silent.address));
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().text, host_errors::kHostStopped);

    dialer.reset();
    pool.join();  // every handler of the host has run
  }
  EXPECT_TRUE(behaviour.expired()) << "the host's state outlived the host";
}

}  // namespace
}  // namespace p2p
