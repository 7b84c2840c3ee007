// Streams over a joined client and server: opening, data both ways, half-close, reset, ping,
// go-away and the stream limit.

#include <gtest/gtest.h>

#include "platform/p2p/yamux/tests/session_pair.hpp"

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
