// The transport phase: framing of outgoing data, reassembly of incoming bytes in any split,
// and the failures of damaged, reordered, short and cut-off frames.

#include "platform/p2p/noise/secure_channel.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/p2p/noise/handshake.hpp"

namespace p2p::noise {
namespace {

// Both ends of one connection after the handshake; alice is the initiator.
struct ChannelPair {
  SecureChannel alice;
  SecureChannel bob;
};

// Carries the three handshake messages by hand, each side's outgoing bytes going straight into the
// other. The order is fixed, since each reply depends on the message before it, and into_channel
// consumes the handshakes once the third message is in.
ChannelPair connected_pair() {
  const auto alice_key = *Keypair::from_seed(Bytes(32, 1));
  const auto bob_key = *Keypair::from_seed(Bytes(32, 2));
  auto initiator = *Handshake::initiator(alice_key);
  auto responder = *Handshake::responder(bob_key);
  EXPECT_TRUE(responder.receive(initiator.take_outgoing()));
  EXPECT_TRUE(initiator.receive(responder.take_outgoing()));
  EXPECT_TRUE(responder.receive(initiator.take_outgoing()));
  return {*std::move(initiator).into_channel(), *std::move(responder).into_channel()};
}

// The values repeat only every 256 bytes (7, 38, 69, ...), so a lost or misplaced piece of a frame
// shows up in the comparison, where a constant fill would hide it.
Bytes pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  }
  return bytes;
}

// The frame lengths found in `wire`.
std::vector<std::size_t> frame_lengths(const Bytes& wire) {
  std::vector<std::size_t> lengths;
  for (std::size_t at = 0; at + 2 <= wire.size();) {
    // The header is big-endian and does not count itself: bytes 0, 17 mean a length of 17, and the
    // next header is 19 bytes on.
    const std::size_t length = std::size_t{wire[at]} << 8 | wire[at + 1];
    lengths.push_back(length);
    at += 2 + length;
  }
  return lengths;
}

TEST(SecureChannel, SplitsAtTheFrameLimitAndReassemblesAnyChunking) {
  constexpr std::size_t kMax = SecureChannel::kMaxPlaintextPerFrame;
  struct Case {
    std::size_t length;
    std::vector<std::size_t> frames;
  };
  // A frame length is the plaintext plus a 16-byte tag: 1 gives 17, 100 gives 116, and a full
  // frame of 65519 gives 65535. An empty message produces no frame at all.
  const Case cases[] = {
      {0, {}},
      {1, {17}},
      {kMax, {65535}},
      {kMax + 1, {65535, 17}},
      {3 * kMax + 100, {65535, 65535, 65535, 116}},
  };
  for (const Case& c : cases) {
    auto [alice, bob] = connected_pair();
    const Bytes message = pattern(c.length);
    Bytes wire;
    ASSERT_TRUE(alice.seal(message, wire));
    EXPECT_EQ(frame_lengths(wire), c.frames) << c.length;
    // The last chunk size exceeds the wire, so everything arrives in one open call.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}, wire.size() + 1}) {
      // A message of kMax + 1 makes 65537 + 19 = 65556 wire bytes and still runs byte by byte;
      // only the longest case is skipped.
      if (chunk == 1 && wire.size() > 70000) {
        continue;  // one byte at a time over megabytes adds time, not coverage
      }
      // A new pair for each chunk size keeps buffered bytes and nonce counters of one run out of
      // the next.
      auto [sender, receiver] = connected_pair();
      Bytes fresh;
      ASSERT_TRUE(sender.seal(message, fresh));
      Bytes plaintext;
      for (std::size_t at = 0; at < fresh.size(); at += chunk) {
        ASSERT_TRUE(receiver.open(ByteView(fresh).subspan(at, std::min(chunk, fresh.size() - at)),
                                  plaintext));
      }
      EXPECT_EQ(plaintext, message) << c.length << " in chunks of " << chunk;
      EXPECT_TRUE(receiver.finish_input());
    }
  }
}

TEST(SecureChannel, DamagedInputFails) {
  struct Case {
    const char* name;
    // Builds the bytes bob will open; it receives alice's channel so that it can seal frames with
    // the keys bob expects.
    std::function<Bytes(SecureChannel& sender)> wire;
    std::string_view error;
  };
  auto sealed = [](SecureChannel& sender, std::size_t length) {
    Bytes wire;
    EXPECT_TRUE(sender.seal(pattern(length), wire));
    return wire;
  };
  const Case cases[] = {
      {"flipped byte",
       [&](SecureChannel& s) {
         Bytes wire = sealed(s, 10);
         // Index 5 lies behind the two header bytes, so the length still parses and it is the tag
         // check that must fail.
         wire[5] ^= 0x80;
         return wire;
       },
       errors::kDecryptFailed},
      {"frames swapped",
       [&](SecureChannel& s) {
         Bytes first = sealed(s, 10);
         Bytes second = sealed(s, 10);
         // Bob's counter still expects the first frame, so the second one fails its tag although
         // it is undamaged.
         second.insert(second.end(), first.begin(), first.end());
         return second;
       },
       errors::kDecryptFailed},
      {"frame shorter than a tag",
       [](SecureChannel&) {
         return Bytes{0, 3, 1, 2, 3};
       },
       errors::kFrameTooShort},
      {"frame from another connection",
       [&](SecureChannel&) {
         // Both connections use the same identity seeds, so this passes only if each handshake
         // yields its own transport keys.
         auto other = connected_pair();
         return sealed(other.alice, 10);
       },
       errors::kDecryptFailed},
  };
  for (const Case& c : cases) {
    auto [alice, bob] = connected_pair();
    Bytes plaintext;
    auto opened = bob.open(c.wire(alice), plaintext);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().text, c.error) << c.name;
    EXPECT_TRUE(plaintext.empty()) << c.name;
  }
}

TEST(SecureChannel, ConnectionEndingInsideAFrameIsReported) {
  auto [alice, bob] = connected_pair();
  Bytes wire;
  ASSERT_TRUE(alice.seal(pattern(100), wire));
  // The wire is 2 + 100 + 16 = 118 bytes: the cuts fall inside the header, right after it, and one
  // byte before the end of the tag.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, wire.size() - 1}) {
    auto [sender, receiver] = connected_pair();
    Bytes fresh, plaintext;
    ASSERT_TRUE(sender.seal(pattern(100), fresh));
    // A partial frame is no error yet, since more bytes could follow; finish_input turns it into
    // one.
    ASSERT_TRUE(receiver.open(ByteView(fresh).first(cut), plaintext));
    auto finished = receiver.finish_input();
    ASSERT_FALSE(finished) << cut;
    EXPECT_EQ(finished.error().text, errors::kTruncatedFrame);
  }
}

}  // namespace
}  // namespace p2p::noise
