// Flow control: outgoing data split at 16 KiB and held to the send window, window granted back
// only as the application reads, and larger stream windows granted when a stream opens.

#include <gtest/gtest.h>

#include "platform/p2p/yamux/testing/session_pair.hpp"

namespace p2p::yamux {
namespace {

using testing::headers_of;
using testing::SessionPair;

std::size_t data_bytes(const std::vector<Event>& events) {
  std::size_t total = 0;
  for (const Event& event : events) {
    if (const auto* data = std::get_if<StreamData>(&event)) {
      total += data->data.size();
    }
  }
  return total;
}

TEST(FlowControl, WritesAreSplitIntoFramesOfAtMost16KiB) {
  struct Case {
    std::size_t length;
    std::vector<std::uint32_t> frames;
  };
  const Case cases[] = {
      {1, {1}},
      {16384, {16384}},
      {40000, {16384, 16384, 7232}},
  };
  for (const Case& c : cases) {
    SessionPair pair;
    const StreamId id = *pair.client.open_stream();
    (void)pair.client.take_outgoing();
    ASSERT_EQ(pair.client.write(id, Bytes(c.length, 1)), c.length);
    std::vector<std::uint32_t> lengths;
    for (const FrameHeader& header : headers_of(pair.client.take_outgoing())) {
      EXPECT_EQ(header.type, FrameType::kData);
      lengths.push_back(header.length);
    }
    EXPECT_EQ(lengths, c.frames) << c.length;
  }
}

// A writer that takes the queue piece by piece sends the same bytes as one that takes it whole,
// also while more is queued between its takes, and no piece is over kOutgoingPiece.
TEST(FlowControl, QueueTakenInPiecesKeepsEveryByteInOrder) {
  Config roomy;
  roomy.stream_receive_window = 2 * 1024 * 1024;
  SessionPair whole(roomy, roomy);
  SessionPair pieces(roomy, roomy);
  const Bytes first(kOutgoingPiece + 5000, 1);
  const Bytes second(3 * kOutgoingPiece, 2);
  for (SessionPair* pair : {&whole, &pieces}) {
    const StreamId id = *pair->client.open_stream();
    pair->pump();
    ASSERT_EQ(pair->client.write(id, first), first.size());
  }
  Bytes taken;
  Bytes piece;
  pieces.client.take_outgoing_piece(piece);
  taken.insert(taken.end(), piece.begin(), piece.end());
  for (SessionPair* pair : {&whole, &pieces}) {
    ASSERT_EQ(pair->client.write(1, second), second.size());
    (void)pair->client.ping();
  }
  const Bytes expected = whole.client.take_outgoing();
  for (;;) {
    EXPECT_LE(piece.size(), kOutgoingPiece);
    pieces.client.take_outgoing_piece(piece);
    if (piece.empty()) {
      break;
    }
    taken.insert(taken.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(pieces.client.outgoing_size(), 0u);
  EXPECT_EQ(taken.size(), expected.size());
  EXPECT_TRUE(taken == expected);
}

// A write in three steps (window, frames built apart, the piece queued) holds to the window as
// write() does, no piece is over kOutgoingPiece, and the remote reads the same data; with frames
// that fit a piece the bytes on the wire are the very same, with a split larger than a piece
// the frames are cut to fit.
TEST(FlowControl, WriteInStepsQueuesWhatWriteQueues) {
  struct Case {
    const char* name;
    std::uint32_t split;
    std::size_t size;
    bool same_frames;
  };
  const Case cases[] = {
      {"within one piece", 16 * 1024, 1000, true},
      {"several pieces, cut by the window", 16 * 1024, Config{}.stream_receive_window + 1000, true},
      {"a split larger than a piece", 1024 * 1024, 3 * kOutgoingPiece + 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.split_send_size = c.split;
    SessionPair direct(config, config);
    SessionPair stepwise(config, config);
    const StreamId id = *direct.client.open_stream();
    ASSERT_EQ(*stepwise.client.open_stream(), id);
    direct.pump();
    stepwise.pump();
    Bytes data(c.size);
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<std::uint8_t>(i * 13);
    }
    const std::size_t written = *direct.client.write(id, data);
    std::size_t queued = 0;
    for (;;) {
      const std::size_t limit = stepwise.client.piece_data_limit();
      const auto rest = ByteView(data).subspan(queued);
      const std::size_t reserved = *stepwise.client.reserve_write(id, std::min(rest.size(), limit));
      if (reserved == 0) {
        break;
      }
      Bytes piece = stepwise.client.take_spare();
      encode_data(id, rest.first(reserved), c.split, piece);
      EXPECT_LE(piece.size(), kOutgoingPiece);
      stepwise.client.queue_piece(std::move(piece));
      queued += reserved;
      if (queued == data.size()) {
        break;
      }
    }
    EXPECT_EQ(queued, written);
    EXPECT_EQ(stepwise.client.send_window(id), direct.client.send_window(id));
    const Bytes stepwise_wire = stepwise.client.take_outgoing();
    const Bytes direct_wire = direct.client.take_outgoing();
    EXPECT_EQ(stepwise_wire == direct_wire, c.same_frames);
    ASSERT_TRUE(stepwise.server.receive(stepwise_wire));
    ASSERT_TRUE(direct.server.receive(direct_wire));
    const auto received = SessionPair::drain(stepwise.server);
    EXPECT_EQ(data_bytes(received), written);
    EXPECT_TRUE(received == SessionPair::drain(direct.server));
  }
}

TEST(FlowControl, SenderStopsAtTheWindowUntilTheReaderConsumes) {
  Config initial;
  initial.stream_receive_window = kInitialStreamWindow;
  SessionPair pair(initial, initial);
  const StreamId id = *pair.client.open_stream();
  const Bytes big(300 * 1024, 7);
  ASSERT_EQ(pair.client.write(id, big), kInitialStreamWindow);
  ASSERT_EQ(pair.client.write(id, big), 0u);
  pair.pump();
  EXPECT_EQ(data_bytes(SessionPair::drain(pair.server)), kInitialStreamWindow);

  // Reading less than half the window grants nothing yet.
  pair.server.consume(id, kInitialStreamWindow / 2 - 1);
  EXPECT_TRUE(pair.server.take_outgoing().empty());
  pair.server.consume(id, 1);
  EXPECT_EQ(
      headers_of(pair.server.take_outgoing()),
      (std::vector<FrameHeader>{{FrameType::kWindowUpdate, 0, id, kInitialStreamWindow / 2}}));
  // Hand the update over ourselves; it was taken above to look at it.
  ASSERT_TRUE(pair.client.receive(
      testing::raw_frame(FrameType::kWindowUpdate, 0, id, kInitialStreamWindow / 2)));
  EXPECT_EQ(SessionPair::drain(pair.client), (std::vector<Event>{StreamWritable{id}}));
  EXPECT_EQ(pair.client.send_window(id), kInitialStreamWindow / 2);
  EXPECT_EQ(pair.client.write(id, big), kInitialStreamWindow / 2);
}

TEST(FlowControl, LargerStreamWindowIsGrantedWhenTheStreamOpens) {
  Config roomy;
  roomy.stream_receive_window = 1024 * 1024;
  SessionPair pair(roomy, roomy);
  const StreamId outbound = *pair.client.open_stream();
  const StreamId inbound = *pair.server.open_stream();
  pair.pump();
  EXPECT_EQ(pair.server.send_window(outbound), roomy.stream_receive_window);
  EXPECT_EQ(pair.client.send_window(inbound), roomy.stream_receive_window);
  ASSERT_EQ(pair.client.write(outbound, Bytes(roomy.stream_receive_window, 1)),
            roomy.stream_receive_window);
  pair.pump();  // the whole window arrives without a protocol error
  EXPECT_EQ(data_bytes(SessionPair::drain(pair.server)), roomy.stream_receive_window);
}

TEST(FlowControl, ConfigMustKeepEveryStreamWindowWithinTheConnectionBudget) {
  EXPECT_TRUE(Config{}.valid());
  Config widest;
  widest.stream_receive_window = 2 * 1024 * 1024;  // 512 streams x 2 MiB = 1 GiB exactly
  EXPECT_TRUE(widest.valid());
  widest.stream_receive_window += 1;
  EXPECT_FALSE(widest.valid());
  Config small;
  small.stream_receive_window = kInitialStreamWindow - 1;
  EXPECT_FALSE(small.valid());
}

}  // namespace
}  // namespace p2p::yamux
