// Request-response between real hosts on loopback, the misbehaving side played by hand on a raw
// "/vx/17.0" stream: each way an exchange can break ends in one failure event of its kind, in
// either direction, and the host goes on serving other peers.

#include <gtest/gtest.h>

#include "platform/p2p/request_response/tests/node_fixture.hpp"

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

}  // namespace
}  // namespace p2p::request_response
