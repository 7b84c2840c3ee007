// Frames a correct peer never sends end the session with a clear error, a GoAway carrying the
// protocol-error code, and a session that refuses further use.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/p2p/yamux/testing/session_pair.hpp"

namespace p2p::yamux {
namespace {

using testing::headers_of;
using testing::raw_frame;

// Joins frames back to back, so that a single receive() call can see several of them.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

TEST(ProtocolViolation, EndsTheSessionWithAGoAway) {
  constexpr std::uint16_t kNone = 0;
  // The window the server grants each stream; the remote may use it all at once.
  const std::uint32_t window = Config{}.stream_receive_window;
  // Opens stream 1 and adds nothing to its window, so cases built on it start from an open stream
  // with no data received.
  const Bytes open1 = raw_frame(FrameType::kWindowUpdate, flags::kSyn, 1, 0);
  struct Case {
    const char* name;
    Bytes wire;  // what the client sends the server
    std::string_view error;
  };
  // The version and type bytes are overwritten after encoding, which leaves the rest of the header
  // well formed and the changed byte as the only fault.
  Bytes bad_version = raw_frame(FrameType::kData, kNone, 1, 0);
  bad_version[0] = 1;
  Bytes bad_type = raw_frame(FrameType::kData, kNone, 1, 0);
  bad_type[1] = 4;
  // The optional last argument of raw_frame is the number of payload bytes, apart from the length
  // in the header. The frame of window + 1 carries no payload, so its header alone must be enough
  // to refuse it. In the overflow case, adding 0xffffffff to a send window that is not zero passes
  // the 32-bit limit.
  const Case cases[] = {
      {"unknown version", bad_version, errors::kUnknownVersion},
      {"unknown type", bad_type, errors::kUnknownType},
      {"data on id 0", raw_frame(FrameType::kData, kNone, 0, 1, 1), errors::kSessionStreamId},
      {"client opens an even id", raw_frame(FrameType::kData, flags::kSyn, 2, 0),
       errors::kWrongParity},
      {"duplicate SYN", concat({open1, open1}), errors::kDuplicateStream},
      {"SYN again on a stream only the remote closed",
       concat({raw_frame(FrameType::kData, flags::kSyn | flags::kFin, 1, 0), open1}),
       errors::kDuplicateStream},
      {"data on a stream never opened", raw_frame(FrameType::kData, kNone, 5, 1, 1),
       errors::kUnknownStream},
      {"data frame longer than any window", raw_frame(FrameType::kData, flags::kSyn, 1, window + 1),
       errors::kWindowExceeded},
      {"window used up, then one byte more",
       concat({raw_frame(FrameType::kData, flags::kSyn, 1, window, window),
               raw_frame(FrameType::kData, kNone, 1, 1, 1)}),
       errors::kWindowExceeded},
      {"data after FIN",
       concat({raw_frame(FrameType::kData, flags::kSyn | flags::kFin, 1, 0),
               raw_frame(FrameType::kData, kNone, 1, 1, 1)}),
       errors::kDataAfterClose},
      {"send window overflow",
       concat({open1, raw_frame(FrameType::kWindowUpdate, kNone, 1, 0xffffffff)}),
       errors::kWindowOverflow},
  };
  for (const Case& c : cases) {
    // A new session for each case, because one that has failed refuses all further input.
    Session server(Role::kServer);
    auto received = server.receive(c.wire);
    ASSERT_FALSE(received) << c.name;
    EXPECT_EQ(received.error().kind, ErrorKind::kProtocol) << c.name;
    EXPECT_EQ(received.error().text, c.error) << c.name;
    const auto sent = headers_of(server.take_outgoing());
    ASSERT_FALSE(sent.empty()) << c.name;
    // Only the last frame is compared: valid frames ahead of the fault may have queued answers of
    // their own, such as the acknowledgement of an opened stream.
    EXPECT_EQ(sent.back(), (FrameHeader{FrameType::kGoAway, 0, 0,
                                        static_cast<std::uint32_t>(GoAwayCode::kProtocolError)}))
        << c.name;
    server.go_away();  // the protocol-error go-away was the last word
    EXPECT_TRUE(server.take_outgoing().empty()) << c.name;
    // Empty input holds no faulty frame, so this error can come only from the failure the session
    // remembers.
    const auto again = server.receive({});
    const auto opened = server.open_stream();
    ASSERT_FALSE(again || opened) << c.name;
    EXPECT_EQ(again.error().text, errors::kSessionFailed) << c.name;
    EXPECT_EQ(opened.error().text, errors::kSessionFailed) << c.name;
  }
}

// The same frames in pieces of any size, cut inside headers and payloads alike, deliver the
// same data and events as in one piece; nothing is lost, repeated or taken for a violation.
TEST(ProtocolViolation, InputCutAnywhereIsNotAViolation) {
  Bytes payload(20'000);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // The term i / 251 keeps the pattern from repeating every 256 bytes, as i * 7 alone would:
    // byte 0 is 0 and byte 256 is 1. A lost or repeated block of 256 bytes therefore shows up in
    // the comparison.
    payload[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  const auto header =
      encode_header({FrameType::kData, 0, 1, static_cast<std::uint32_t>(payload.size())});
  // Put together by hand because raw_frame fills its payload with a single value, which would hide
  // bytes out of order.
  Bytes large(header.begin(), header.end());
  large.insert(large.end(), payload.begin(), payload.end());
  const Bytes wire = concat({raw_frame(FrameType::kData, flags::kSyn, 1, 3, 3),
                             raw_frame(FrameType::kPing, flags::kSyn, 0, 42), large,
                             raw_frame(FrameType::kWindowUpdate, 0, 1, 0),
                             raw_frame(FrameType::kData, flags::kFin, 1, 0)});
  Bytes expected_data(3, 0xab);
  expected_data.insert(expected_data.end(), payload.begin(), payload.end());
  // The sizes sit around frame boundaries: a header is 12 bytes and the large frame 20,012. In
  // pieces of 12, the first ends right after the first header, and the second holds its 3 payload
  // bytes and 9 bytes of the ping's header.
  for (const std::size_t piece :
       {1uz, 5uz, 12uz, 13uz, 4096uz, 20'011uz, 20'012uz, 20'013uz, wire.size()}) {
    SCOPED_TRACE(::testing::Message() << "pieces of " << piece);
    Session server(Role::kServer);
    Bytes data;
    std::vector<Event> others;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      ASSERT_TRUE(server.receive(ByteView(wire).subspan(at, std::min(piece, wire.size() - at))));
      for (auto& event : testing::SessionPair::drain(server)) {
        // How many StreamData events arrive depends on the cuts, so their bytes are joined before
        // comparing. The other events must come out exactly once, whatever the piece size.
        if (auto* received = std::get_if<StreamData>(&event)) {
          data.insert(data.end(), received->data.begin(), received->data.end());
        } else {
          others.push_back(std::move(event));
        }
      }
    }
    EXPECT_EQ(data, expected_data);
    EXPECT_EQ(others, (std::vector<Event>{StreamOpened{1}, StreamClosedByRemote{1}}));
    // One acknowledgement and one ping answer are expected for any cut. The acknowledgement grants
    // what the configured window has beyond the initial one. Nothing here calls consume(), so no
    // further window is granted for the data received.
    EXPECT_EQ(headers_of(server.take_outgoing()),
              (std::vector<FrameHeader>{{FrameType::kWindowUpdate, flags::kAck, 1,
                                         Config{}.stream_receive_window - kInitialStreamWindow},
                                        {FrameType::kPing, flags::kAck, 0, 42}}));
  }
}

// Stacks that reserve an id before writing its first frame put concurrent opens on the wire
// out of order; an id used and closed before may open a stream again.
TEST(ProtocolViolation, StreamsOpenedOutOfOrderOrAgainAfterTheyEndedAreAccepted) {
  Session server(Role::kServer);
  // Ids 5, 1 and 3 open out of order, then 1 is reset and opened again. The reset is what makes
  // the second SYN on 1 legal; without it that frame would be a duplicate.
  const Bytes wire = concat({raw_frame(FrameType::kWindowUpdate, flags::kSyn, 5, 0),
                             raw_frame(FrameType::kWindowUpdate, flags::kSyn, 1, 0),
                             raw_frame(FrameType::kData, flags::kSyn, 3, 2, 2),
                             raw_frame(FrameType::kWindowUpdate, flags::kRst, 1, 0),
                             raw_frame(FrameType::kWindowUpdate, flags::kSyn, 1, 0)});
  ASSERT_TRUE(server.receive(wire));
  // The reset of stream 1 must come before its second opening, so that a caller can tell the old
  // stream from the new one with the same id.
  EXPECT_EQ(testing::SessionPair::drain(server),
            (std::vector<Event>{StreamOpened{5}, StreamOpened{1}, StreamOpened{3},
                                StreamData{3, Bytes(2, 0xab)}, StreamReset{1}, StreamOpened{1}}));
  // Four openings less one reset leave streams 5, 3 and the new 1.
  EXPECT_EQ(server.stream_count(), 3u);
  const auto sent = headers_of(server.take_outgoing());
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const FrameHeader& h) { return h.type == FrameType::kGoAway; }),
            0);
}

}  // namespace
}  // namespace p2p::yamux
