// Streams over a joined client and server: opening, data both ways, half-close, reset, ping,
// go-away, the stream limit, and data handed to a taker first.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/p2p/yamux/testing/session_pair.hpp"

namespace p2p::yamux {
namespace {

using testing::SessionPair;

Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST(SessionStreams, DataBothWaysThenHalfClosesRemoveTheStream) {
  SessionPair pair;
  auto id = pair.client.open_stream();
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 1u);
  ASSERT_EQ(pair.client.write(*id, text("ping")), 4u);
  pair.pump();
  EXPECT_EQ(SessionPair::drain(pair.server),
            (std::vector<Event>{StreamOpened{1}, StreamData{1, text("ping")}}));

  // The client closes its side; the server may still answer.
  ASSERT_TRUE(pair.client.close(*id));
  auto again = pair.client.write(*id, text("late"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, errors::kWriteAfterClose);
  pair.pump();
  ASSERT_EQ(pair.server.write(*id, text("pong")), 4u);
  ASSERT_TRUE(pair.server.close(*id));
  pair.pump();
  EXPECT_EQ(SessionPair::drain(pair.server), (std::vector<Event>{StreamClosedByRemote{1}}));
  EXPECT_EQ(SessionPair::drain(pair.client),
            (std::vector<Event>{StreamData{1, text("pong")}, StreamClosedByRemote{1}}));
  EXPECT_EQ(pair.client.stream_count(), 0u);
  EXPECT_EQ(pair.server.stream_count(), 0u);
}

// A taker that holds room for `room` bytes of one stream, as a waiting read does.
struct Taker {
  std::size_t room;
  Bytes taken;
  std::vector<StreamId> offered;
  std::size_t operator()(StreamId id, ByteView data) {
    offered.push_back(id);
    const std::size_t count = std::min(data.size(), room - taken.size());
    taken.insert(taken.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
  }
};

TEST(SessionStreams, TakerGetsDataFirstTheRestComesOutInOrderAndWindowIsOwedForBoth) {
  SessionPair pair;
  const StreamId id = *pair.client.open_stream();
  pair.pump();
  SessionPair::drain(pair.server);
  ASSERT_EQ(pair.client.write(id, text("hello")), 5u);
  ASSERT_EQ(pair.client.write(id, text("world")), 5u);
  Taker taker{7, {}, {}};
  ASSERT_TRUE(pair.server.receive(pair.client.take_outgoing(), std::ref(taker)));
  EXPECT_EQ(taker.taken, text("hellowo"));
  EXPECT_EQ(SessionPair::drain(pair.server), (std::vector<Event>{StreamData{id, text("rld")}}));

  // Taken or not, the data is owed to the remote until it is reported read.
  const std::uint32_t window = Config{}.stream_receive_window;
  const Bytes half(window / 2, 0x11);
  ASSERT_EQ(pair.client.write(id, half), half.size());
  Taker more{half.size() / 3, {}, {}};
  ASSERT_TRUE(pair.server.receive(pair.client.take_outgoing(), std::ref(more)));
  EXPECT_EQ(pair.client.send_window(id), window - 10 - half.size());
  pair.server.consume(id, 10 + half.size());
  pair.pump();
  EXPECT_EQ(pair.client.send_window(id), window);
}

// Stream 1 is reset and opened anew within one read of the connection: data of the new stream
// must not reach the taker, which would hand it to the old stream's reader, until the caller
// has taken the new stream's opening.
TEST(SessionStreams, TakerIsOfferedNoDataWhileAnOpeningIsQueued) {
  SessionPair pair;
  ASSERT_EQ(*pair.client.open_stream(), 1u);
  pair.pump();
  SessionPair::drain(pair.server);
  Bytes wire = testing::raw_frame(FrameType::kWindowUpdate, flags::kRst, 1, 0);
  const Bytes reopened = testing::raw_frame(FrameType::kData, flags::kSyn, 1, 3, 3);
  wire.insert(wire.end(), reopened.begin(), reopened.end());
  Taker taker{100, {}, {}};
  ASSERT_TRUE(pair.server.receive(wire, std::ref(taker)));
  // Nor in a later read while the opening is still queued.
  ASSERT_TRUE(
      pair.server.receive(testing::raw_frame(FrameType::kData, 0, 1, 2, 2), std::ref(taker)));
  EXPECT_TRUE(taker.offered.empty());
  EXPECT_EQ(SessionPair::drain(pair.server),
            (std::vector<Event>{StreamReset{1}, StreamOpened{1}, StreamData{1, Bytes(5, 0xab)}}));
  ASSERT_TRUE(
      pair.server.receive(testing::raw_frame(FrameType::kData, 0, 1, 2, 2), std::ref(taker)));
  EXPECT_EQ(taker.offered, std::vector<StreamId>{1});
  EXPECT_EQ(taker.taken, Bytes(2, 0xab));
}

TEST(SessionStreams, EachSideOpensIdsOfItsOwnParity) {
  SessionPair pair;
  std::vector<StreamId> client_ids, server_ids;
  for (int i = 0; i < 3; ++i) {
    client_ids.push_back(*pair.client.open_stream());
    server_ids.push_back(*pair.server.open_stream());
  }
  EXPECT_EQ(client_ids, (std::vector<StreamId>{1, 3, 5}));
  EXPECT_EQ(server_ids, (std::vector<StreamId>{2, 4, 6}));
  pair.pump();
  EXPECT_EQ(pair.client.stream_count(), 6u);
  EXPECT_EQ(pair.server.stream_count(), 6u);
}

TEST(SessionStreams, ResetEndsTheStreamOnBothSidesAndLateFramesAreIgnored) {
  SessionPair pair;
  const StreamId id = *pair.client.open_stream();
  pair.pump();
  SessionPair::drain(pair.server);
  ASSERT_EQ(pair.client.write(id, text("in flight")), 9u);
  const Bytes in_flight = pair.client.take_outgoing();
  ASSERT_TRUE(pair.server.reset(id));
  // The client's data crosses the reset on the wire: not a fault.
  ASSERT_TRUE(pair.server.receive(in_flight));
  pair.pump();
  EXPECT_EQ(SessionPair::drain(pair.client), (std::vector<Event>{StreamReset{id}}));
  EXPECT_TRUE(SessionPair::drain(pair.server).empty());
  EXPECT_EQ(pair.client.stream_count(), 0u);
  auto write = pair.client.write(id, text("x"));
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text, errors::kNoSuchStream);
}

// Stacks that give a reset an error code carry it in the length of the reset's WindowUpdate; it
// is no window, whatever room the stream's send window has left, and the session goes on.
void reset_with_code_ends_only_the_stream(std::uint32_t code) {
  // The remote has granted all but 0x1000 of the largest window there is.
  constexpr std::uint32_t kRoomLeft = 0x1000;
  SessionPair pair;
  const StreamId id = *pair.client.open_stream();
  pair.pump();
  SessionPair::drain(pair.server);
  const std::uint32_t grant = UINT32_MAX - kRoomLeft - pair.client.send_window(id);
  ASSERT_TRUE(pair.client.receive(testing::raw_frame(FrameType::kWindowUpdate, 0, id, grant)));
  ASSERT_EQ(pair.client.send_window(id), UINT32_MAX - kRoomLeft);

  const auto reset =
      pair.client.receive(testing::raw_frame(FrameType::kWindowUpdate, flags::kRst, id, code));
  ASSERT_TRUE(reset) << reset.error().text;
  EXPECT_EQ(SessionPair::drain(pair.client), (std::vector<Event>{StreamReset{id}}));
  EXPECT_FALSE(pair.client.has_stream(id));
  EXPECT_TRUE(pair.client.take_outgoing().empty());  // no go-away, nothing at all
  const auto next = pair.client.open_stream();
  ASSERT_TRUE(next);
  ASSERT_EQ(pair.client.write(*next, text("after")), 5u);
  pair.pump();
  EXPECT_EQ(SessionPair::drain(pair.server),
            (std::vector<Event>{StreamOpened{*next}, StreamData{*next, text("after")}}));
}

TEST(SessionStreams, AResetEndsOnlyItsStreamWhateverErrorCodeItCarries) {
  for (const std::uint32_t code : {0u, 0x1001u, 0xffffffffu}) {
    SCOPED_TRACE(::testing::Message() << "error code " << code);
    reset_with_code_ends_only_the_stream(code);
  }
}

TEST(SessionStreams, PingsAreAnsweredWithTheirOpaqueValue) {
  SessionPair pair;
  const std::uint32_t first = pair.client.ping();
  const std::uint32_t second = pair.client.ping();
  EXPECT_NE(first, second);
  pair.pump();
  EXPECT_TRUE(SessionPair::drain(pair.server).empty());
  EXPECT_EQ(SessionPair::drain(pair.client),
            (std::vector<Event>{PongReceived{first}, PongReceived{second}}));
}

TEST(SessionStreams, GoAwayStopsNewStreamsButNotOldOnes) {
  SessionPair pair;
  const StreamId old_stream = *pair.client.open_stream();
  pair.pump();
  pair.server.go_away();
  pair.pump();
  EXPECT_EQ(SessionPair::drain(pair.client),
            (std::vector<Event>{GoAwayReceived{GoAwayCode::kNormal}}));
  for (Session* side : {&pair.client, &pair.server}) {
    auto opened = side->open_stream();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, errors::kGoneAway);
  }
  ASSERT_EQ(pair.client.write(old_stream, text("still")), 5u);
  pair.pump();
  EXPECT_EQ(SessionPair::drain(pair.server),
            (std::vector<Event>{StreamOpened{old_stream}, StreamData{old_stream, text("still")}}));

  // A stream the remote opens anyway, not having seen the go-away yet, is refused.
  ASSERT_TRUE(pair.server.receive(testing::raw_frame(FrameType::kWindowUpdate, flags::kSyn, 3, 0)));
  EXPECT_EQ(testing::headers_of(pair.server.take_outgoing()),
            (std::vector<FrameHeader>{{FrameType::kWindowUpdate, flags::kRst, 3, 0}}));
}

TEST(SessionStreams, StreamLimitRefusesLocalOpensAndResetsRemoteOnes) {
  // The remote is allowed more streams than the local side accepts.
  Config generous;
  generous.max_streams = 600;
  SessionPair pair(generous, Config{});
  for (int i = 0; i < 513; ++i) {
    ASSERT_TRUE(pair.client.open_stream());
  }
  pair.pump();
  EXPECT_EQ(pair.server.stream_count(), 512u);
  EXPECT_EQ(pair.client.stream_count(), 512u);
  const auto client_events = SessionPair::drain(pair.client);
  EXPECT_EQ(client_events, (std::vector<Event>{StreamReset{1025}}));
  auto opened = pair.server.open_stream();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, errors::kTooManyStreams);

  // Closing one stream makes room again.
  ASSERT_TRUE(pair.server.reset(1));
  EXPECT_TRUE(pair.server.open_stream());
}

}  // namespace
}  // namespace p2p::yamux
