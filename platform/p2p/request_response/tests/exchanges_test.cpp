// Request-response exchanges between two peers' Exchanges: replies in both directions, the reply
// channel, every outbound failure, time-outs and the stream limit.

#include "platform/p2p/request_response/exchanges.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <type_traits>
#include <vector>

#include "platform/p2p/request_response/stream_reader.hpp"

namespace p2p::request_response {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Drives Exchanges objects by hand, with no sockets and no real clock. Calls report what happened
// (a connection, a stream, bytes read, a time), and poll() hands back the actions the host should
// carry out, among them the events meant for the owner. Pair plays the host between two such
// objects, moving requests and then replies across, while the remaining tests use a single object
// and inject failures or times directly. Most checks drain the actions after a step and filter
// them by type.
const PeerKey kAlice = {'a'};
const PeerKey kBob = {'b'};
// Time enters only through arguments, so tests move the clock by passing kStart plus an offset and
// never sleep.
const Instant kStart{};

std::vector<Action> drain(Exchanges& b) {
  std::vector<Action> out;
  while (auto action = b.poll()) {
    out.push_back(std::move(*action));
  }
  return out;
}

// Picks the T values out of a drained list. An event sits one level deeper, as an Event inside an
// Action, so the branch is chosen at compile time by whether Event can be built from T. Matches
// are moved out but their emptied entries stay in the list: filtering again for another type
// works, while asking twice for the same type returns moved-from values.
template <typename T>
std::vector<T> only(std::vector<Action>& actions) {
  std::vector<T> out;
  for (auto& action : actions) {
    if constexpr (std::is_constructible_v<Event, T>) {
      if (auto* event = std::get_if<Event>(&action)) {
        if (auto* inner = std::get_if<T>(event)) {
          out.push_back(std::move(*inner));
        }
      }
    } else if (auto* direct = std::get_if<T>(&action)) {
      out.push_back(std::move(*direct));
    }
  }
  return out;
}

// Carries bytes between two connected peers' Exchanges as the host would, through StreamReaders.
struct Pair {
  // Both sides know of the connection from the start, so a request opens a stream without a dial
  // first.
  Pair() {
    alice.on_peer_connected(kBob);
    bob.on_peer_connected(kAlice);
  }

  // Delivers `from`'s request streams to `to` and returns the requests `to` received.
  std::vector<InboundRequest> carry_requests(Exchanges& from, const PeerKey& from_key,
                                             Exchanges& to) {
    auto actions = drain(from);
    for (auto& open : only<OpenStream>(actions)) {
      auto inbound = to.on_inbound_stream(from_key, kStart);
      EXPECT_TRUE(inbound.has_value());
      StreamReader reader(EnvelopeKind::kRequest, Config{}.max_request_size);
      EXPECT_TRUE(reader.on_data(open.request).has_value());
      // The reader's result is passed on as it is, success or error, because on_inbound_read takes
      // either.
      to.on_inbound_read(*inbound, reader.on_end());
      // The two sides number the same stream separately; carry_replies needs this link to find the
      // requester's id from the answering side's id.
      streams[*inbound] = open.id;
    }
    auto received = drain(to);
    // Moves the requests, with their reply channels, out of the local list. The caller then holds
    // the channels, and letting the returned vector go counts as dropping them.
    return only<InboundRequest>(received);
  }

  // Delivers `to`'s written replies back to `from` and returns `to`'s remaining actions.
  std::vector<Action> carry_replies(Exchanges& to, Exchanges& from) {
    std::vector<Action> rest;
    for (auto& action : drain(to)) {
      if (auto* write = std::get_if<WriteResponse>(&action)) {
        StreamReader reader(EnvelopeKind::kResponse, Config{}.max_response_size);
        EXPECT_TRUE(reader.on_data(write->response).has_value());
        // Throws if the reply belongs to a stream that carry_requests did not record, so requests
        // must be carried first.
        from.on_outbound_read(streams.at(write->id), reader.on_end());
        to.on_response_written(write->id);
      } else {
        rest.push_back(std::move(action));
      }
    }
    // on_response_written queues further actions, such as ResponseSent, after the first drain has
    // finished; this second drain collects them for the caller.
    auto more = drain(to);
    for (auto& action : more) {
      rest.push_back(std::move(action));
    }
    return rest;
  }

  Exchanges alice{Config{}};
  Exchanges bob{Config{}};
  // Shared by both directions and keyed by the receiving side's id, so a repeated id replaces the
  // earlier entry. Carry one direction's replies before carrying requests the other way.
  std::map<InboundId, RequestId> streams;
};

TEST(Exchange, RequestsAreAnsweredInBothDirections) {
  Pair pair;
  const RequestId to_bob = pair.alice.send_request(kBob, R"({"Handshake":"handshake"})", kStart);
  auto at_bob = pair.carry_requests(pair.alice, kAlice, pair.bob);
  ASSERT_EQ(at_bob.size(), 1u);
  EXPECT_EQ(at_bob[0].peer, kAlice);
  EXPECT_EQ(at_bob[0].request, R"({"Handshake":"handshake"})");
  EXPECT_TRUE(at_bob[0].channel.send(R"("duplicate ip!")"));
  // A channel takes one answer; a second send reports false, and the reply that arrives is still
  // the first one.
  EXPECT_FALSE(at_bob[0].channel.send("again"));
  auto bob_rest = pair.carry_replies(pair.bob, pair.alice);
  ASSERT_EQ(only<ResponseSent>(bob_rest).size(), 1u);

  auto at_alice = drain(pair.alice);
  auto responses = only<Response>(at_alice);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].id, to_bob);
  EXPECT_EQ(responses[0].peer, kBob);
  EXPECT_EQ(responses[0].response, R"("duplicate ip!")");

  pair.bob.send_request(kAlice, "{}", kStart);
  auto at_alice_in = pair.carry_requests(pair.bob, kBob, pair.alice);
  ASSERT_EQ(at_alice_in.size(), 1u);
  at_alice_in[0].channel.send("[]");
  pair.carry_replies(pair.alice, pair.bob);
  auto at_bob_out = drain(pair.bob);
  ASSERT_EQ(only<Response>(at_bob_out).size(), 1u);
}

TEST(Exchange, DroppingTheChannelAnswersNothing) {
  Pair pair;
  pair.alice.send_request(kBob, "{}", kStart);
  { auto requests = pair.carry_requests(pair.alice, kAlice, pair.bob); }
  // The braces above ended the returned vector and with it the channel. Bob learns of that at the
  // next poll, which must give a stream reset and a failure but nothing to write.
  auto actions = drain(pair.bob);
  EXPECT_TRUE(only<WriteResponse>(actions).empty());
  ASSERT_EQ(only<ResetInbound>(actions).size(), 1u);
  auto failures = only<InboundFailure>(actions);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind, InboundFailureKind::kResponseOmission);
}

struct FailureCase {
  const char* name;
  bool connected;
  // Receives the object under test and the id of its pending request, and makes that request fail
  // in one way.
  std::function<void(Exchanges&, RequestId)> cause;
  OutboundFailureKind kind;
};

class Outbound : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Outbound, FailsOnceWithItsKind) {
  Exchanges alice{Config{}};
  if (GetParam().connected) {
    alice.on_peer_connected(kBob);
  }
  const RequestId id = alice.send_request(kBob, "{}", kStart);
  // Discards the stream or dial action caused by sending, so the later drain holds only what the
  // failure brought about.
  drain(alice);
  GetParam().cause(alice, id);
  alice.tick(kStart + seconds(60));  // a later time-out must not add a second failure
  auto actions = drain(alice);
  auto failures = only<OutboundFailure>(actions);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].id, id);
  EXPECT_EQ(failures[0].peer, kBob);
  EXPECT_EQ(failures[0].kind, GetParam().kind);
}

// Only the dial failure starts unconnected, since the request must still be waiting for a
// connection. A reply that arrives but does not decode (0xA0 is an empty map) is reported as kIo,
// the same kind as a broken stream.
INSTANTIATE_TEST_SUITE_P(
    Exchange, Outbound,
    ::testing::Values(
        FailureCase{"timeout", true, [](Exchanges& b, RequestId) { b.tick(kStart + seconds(30)); },
                    OutboundFailureKind::kTimeout},
        FailureCase{"unsupported", true,
                    [](Exchanges& b, RequestId id) { b.on_outbound_unsupported(id); },
                    OutboundFailureKind::kUnsupportedProtocols},
        FailureCase{"dial_failure", false, [](Exchanges& b, RequestId) { b.on_dial_failure(kBob); },
                    OutboundFailureKind::kDialFailure},
        FailureCase{"connection_closed", true,
                    [](Exchanges& b, RequestId) { b.on_peer_disconnected(kBob); },
                    OutboundFailureKind::kConnectionClosed},
        FailureCase{"stream_broke", true,
                    [](Exchanges& b, RequestId id) { b.on_outbound_io_error(id); },
                    OutboundFailureKind::kIo},
        FailureCase{"malformed_reply", true,
                    [](Exchanges& b, RequestId id) {
                      b.on_outbound_read(id, decode_envelope(EnvelopeKind::kResponse, Bytes{0xA0}));
                    },
                    OutboundFailureKind::kIo}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Exchange, TimeOutIsThirtySecondsAfterSending) {
  Exchanges alice{Config{}};
  alice.on_peer_connected(kBob);
  alice.send_request(kBob, "{}", kStart);
  drain(alice);
  // One millisecond short of the limit nothing may fail; at exactly thirty seconds the request
  // does, so the deadline itself counts as expired.
  alice.tick(kStart + seconds(30) - milliseconds(1));
  auto before = drain(alice);
  EXPECT_TRUE(only<OutboundFailure>(before).empty());
  alice.tick(kStart + seconds(30));
  auto after = drain(alice);
  EXPECT_EQ(only<ResetOutbound>(after).size(), 1u);
  EXPECT_EQ(only<OutboundFailure>(after).size(), 1u);

  // An inbound request left unanswered times out as well.
  auto inbound = alice.on_inbound_stream(kBob, kStart);
  ASSERT_TRUE(inbound.has_value());
  alice.on_inbound_read(*inbound, std::string("{}"));
  // Keeping this list alive holds the reply channel open. If it were dropped, the failure would be
  // a response omission rather than a time-out.
  auto requests = drain(alice);
  alice.tick(kStart + seconds(30));
  auto late = drain(alice);
  auto failures = only<InboundFailure>(late);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind, InboundFailureKind::kTimeout);
}

TEST(Exchange, AtMostAHundredStreamsPerPeer) {
  Exchanges alice{Config{}};
  alice.send_request(kBob, "{}", kStart);
  auto dial = drain(alice);
  ASSERT_EQ(only<DialPeer>(dial).size(), 1u);
  // Together with the first request this makes 101, one more than the stream limit.
  for (int i = 1; i < 101; ++i) {
    alice.send_request(kBob, "{}", kStart);
  }
  EXPECT_TRUE(drain(alice).empty());  // one dial for all of them

  alice.on_peer_connected(kBob);
  auto opened = drain(alice);
  auto streams = only<OpenStream>(opened);
  ASSERT_EQ(streams.size(), 100u);
  // Outbound streams use up the same allowance as inbound ones, so Bob's hundred leave no room for
  // a stream from him. The allowance is kept per peer, which is why a stream from another key is
  // still accepted.
  EXPECT_FALSE(alice.on_inbound_stream(kBob, kStart).has_value());
  EXPECT_TRUE(alice.on_inbound_stream(kAlice, kStart).has_value());

  // One finished exchange frees one place, and the 101st request takes it in the same round of
  // actions.
  alice.on_outbound_read(streams[0].id, std::string("{}"));
  auto next = drain(alice);
  EXPECT_EQ(only<Response>(next).size(), 1u);
  EXPECT_EQ(only<OpenStream>(next).size(), 1u);
}

TEST(Exchange, BadInboundRequestIsAFailureNotAnEvent) {
  Exchanges bob{Config{}};
  bob.on_peer_connected(kAlice);
  auto inbound = bob.on_inbound_stream(kAlice, kStart);
  ASSERT_TRUE(inbound.has_value());
  // 0x60 is an empty text without the surrounding map, so decoding fails. The owner must see no
  // request, only the failure, while the stream is reset.
  bob.on_inbound_read(*inbound, decode_envelope(EnvelopeKind::kRequest, Bytes{0x60}));
  auto actions = drain(bob);
  EXPECT_TRUE(only<InboundRequest>(actions).empty());
  EXPECT_EQ(only<ResetInbound>(actions).size(), 1u);
  auto failures = only<InboundFailure>(actions);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind, InboundFailureKind::kIo);
}

}  // namespace
}  // namespace p2p::request_response
