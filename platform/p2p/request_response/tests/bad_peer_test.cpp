// Request-response between real hosts on loopback, the misbehaving side played by hand on a raw
// "/vx/17.0" stream: each way an exchange can break ends in one failure event of its kind, in
// either direction, and the host goes on serving other peers.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/p2p/host/forwarding_stream.hpp"
#include "platform/p2p/host/testing/wrapping_muxer.hpp"
#include "platform/p2p/multistream/message.hpp"
#include "platform/p2p/request_response/tests/node_fixture.hpp"
#include "platform/runtime/async_condition.hpp"

namespace p2p::request_response {
namespace {

using namespace p2p::request_response::testing;
using std::chrono::seconds;

// What the misbehaving peer does on the stream, once the node's request (if any) was read.
using Script = Awaitable<void> (*)(Host& self, PeerId node, MuxedStream& stream, std::size_t limit);

Bytes half_envelope() {
  Bytes whole = encode_envelope(EnvelopeKind::kResponse, R"({"some":"answer"})");
  whole.resize(whole.size() / 2);
  return whole;
}

Awaitable<void> over_the_limit(Host&, PeerId, MuxedStream& stream, std::size_t limit) {
  (void)co_await stream.write_all(Bytes(limit + 1, 0x61));
  (void)co_await stream.close();
}

Awaitable<void> never_finishes(Host&, PeerId, MuxedStream& stream, std::size_t) {
  (void)co_await stream.write_all(half_envelope());
  co_await runtime::sleep_for(seconds(30));  // aborted when the case ends
}

Awaitable<void> resets_midway(Host&, PeerId, MuxedStream& stream, std::size_t) {
  (void)co_await stream.write_all(half_envelope());
  (void)co_await stream.reset();
}

Awaitable<void> closes_the_connection_midway(Host& self, PeerId node, MuxedStream& stream,
                                             std::size_t) {
  (void)co_await stream.write_all(half_envelope());
  co_await self.disconnect(node);
}

Awaitable<void> malformed_envelope(Host&, PeerId, MuxedStream& stream, std::size_t) {
  const Bytes wrong_key = {0xa1, 0x63, 'r', 'e', 'x', 0x60};  // {"rex": ""}
  (void)co_await stream.write_all(wrong_key);
  (void)co_await stream.close();
}

struct Case {
  const char* name;
  Script script;
  OutboundFailureKind outbound;  // what the node sees when the peer misbehaves in its answer
  InboundFailureKind inbound;    // ... and in its request
};

const Case kCases[] = {
    Case{"over the size limit", &over_the_limit, OutboundFailureKind::kIo, InboundFailureKind::kIo},
    Case{"never finishes", &never_finishes, OutboundFailureKind::kTimeout,
         InboundFailureKind::kTimeout},
    Case{"resets midway", &resets_midway, OutboundFailureKind::kIo, InboundFailureKind::kIo},
    Case{"closes the connection midway", &closes_the_connection_midway,
         OutboundFailureKind::kConnectionClosed, InboundFailureKind::kConnectionClosed},
    Case{"malformed envelope", &malformed_envelope, OutboundFailureKind::kIo,
         InboundFailureKind::kIo},
};

class BadPeer : public ::testing::Test {
 protected:
  static Config quick_config() {
    Config config;
    config.request_timeout = seconds(1);
    return config;
  }

  // A raw peer the node has dialled; its connection is up on both sides.
  std::unique_ptr<Host> connected_raw_peer() {
    auto raw = make_host(pool);
    const Multiaddr address = listen_on_loopback(pool, *raw);
    EXPECT_TRUE(run_blocking(pool, node.host->connect(address)).has_value());
    EXPECT_TRUE(next_event_of<ConnectionEstablished>(pool, *raw).has_value());
    return raw;
  }

  void TearDown() override {
    run_blocking(pool, other.host->stop());
    run_blocking(pool, node.host->stop());
  }

  runtime::ThreadPool pool{3};
  Node node = make_node(pool, quick_config());
  Node other = make_node(pool, quick_config());
};

TEST_F(BadPeer, AnswerThatBreaksFailsTheRequestWithItsKind) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto raw = connected_raw_peer();
    auto streams = raw->accept_streams(std::string(kProtocol));
    auto answering = runtime::spawn(
        pool.executor(),
        [](runtime::Receiver<InboundStream> inbound, Host& self, Script script,
           std::size_t limit) -> Awaitable<void> {
          auto next = co_await inbound.recv();
          if (!next) {
            co_return;
          }
          (void)co_await read_to_end(*next->stream);
          co_await script(self, next->peer, *next->stream, limit);
        }(std::move(streams), *raw, c.script, node.behaviour->config().max_response_size));

    const RequestId id = send_request(pool, node, raw->local_peer());
    auto failure = next_exchange_event<OutboundFailure>(pool, *node.host);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->id, id);
    EXPECT_EQ(failure->kind, c.outbound);
    answering.abort();
    run_blocking(pool, answering.join());
    run_blocking(pool, raw->stop());
  }
  ASSERT_TRUE(run_blocking(pool, node.host->connect(other.address)).has_value());
  expect_answered_exchange(pool, node, other);
}

TEST_F(BadPeer, RequestThatBreaksIsAnInboundFailureOfItsKind) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto raw = connected_raw_peer();
    auto asking = runtime::spawn(
        pool.executor(),
        [](Host& self, PeerId to, Script script, std::size_t limit) -> Awaitable<void> {
          auto stream = co_await self.open_stream(to, std::string(kProtocol));
          if (stream) {
            co_await script(self, to, **stream, limit);
          }
        }(*raw, node.host->local_peer(), c.script, node.behaviour->config().max_request_size));

    auto failure = next_exchange_event<InboundFailure>(pool, *node.host);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->peer, raw->local_peer().bytes());
    EXPECT_EQ(failure->kind, c.inbound);
    asking.abort();
    run_blocking(pool, asking.join());
    run_blocking(pool, raw->stop());
  }
  ASSERT_TRUE(run_blocking(pool, other.host->connect(node.address)).has_value());
  expect_answered_exchange(pool, other, node);
}

// Holds back the node's answer to a proposal of kProtocol until the node closes the connection:
// its negotiation of that stream ends only after the remote sent its request and went.
class AnswerGate {
 public:
  void open() {
    {
      std::lock_guard lock(condition_.mutex());
      open_ = true;
    }
    condition_.notify_all();
  }
  Awaitable<void> passed() {
    co_await condition_.wait_until([this] { return open_; });
  }

 private:
  runtime::AsyncCondition condition_;
  bool open_ = false;
};

class GatedAnswerStream final : public ForwardingStream {
 public:
  GatedAnswerStream(std::unique_ptr<MuxedStream> inner, std::shared_ptr<AnswerGate> gate)
      : ForwardingStream(std::move(inner)), gate_(std::move(gate)) {}

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    auto written = co_await inner().write_all(bytes);
    const auto answer = multistream::encode_message(kProtocol);
    if (written && std::ranges::equal(bytes, answer)) {
      co_await gate_->passed();
    }
    co_return written;
  }

 private:
  std::shared_ptr<AnswerGate> gate_;
};

// The remote's request arrives and the remote goes before the node has finished negotiating the
// stream it came on (the close overtakes the negotiation): the exchange still fails, as one the
// connection's close ended.
TEST(BadPeerRace, RequestWhoseConnectionClosesDuringItsNegotiationFailsAsClosed) {
  runtime::ThreadPool pool{3};
  auto gate = std::make_shared<AnswerGate>();
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  parts.muxer = std::make_unique<WrappingUpgrade>(
      std::move(parts.muxer),
      [gate](std::unique_ptr<MuxedStream> stream) -> std::unique_ptr<MuxedStream> {
        return std::make_unique<GatedAnswerStream>(std::move(stream), gate);
      },
      [gate] { gate->open(); });
  auto behaviour = std::make_shared<HostBehaviour>(pool.executor(), Config{});
  parts.behaviours.push_back(behaviour);
  Host node(pool.executor(), std::move(parts));
  auto raw = make_host(pool);
  const Multiaddr address = listen_on_loopback(pool, *raw);
  ASSERT_TRUE(run_blocking(pool, node.connect(address)).has_value());
  ASSERT_TRUE(next_event_of<ConnectionEstablished>(pool, *raw).has_value());

  auto asking = runtime::spawn(pool.executor(), [](Host& self, PeerId to) -> Awaitable<void> {
    auto stream = co_await self.open_stream(to, std::string(kProtocol));
    if (stream) {
      co_await closes_the_connection_midway(self, to, **stream, 0);
    }
  }(*raw, node.local_peer()));

  auto failure = next_exchange_event<InboundFailure>(pool, node);
  ASSERT_TRUE(failure.has_value()) << "the exchange on the overtaken stream was never ended";
  EXPECT_EQ(failure->peer, raw->local_peer().bytes());
  EXPECT_EQ(failure->kind, InboundFailureKind::kConnectionClosed);
  run_blocking(pool, asking.join());
  run_blocking(pool, raw->stop());
  run_blocking(pool, node.stop());
}

}  // namespace
}  // namespace p2p::request_response
