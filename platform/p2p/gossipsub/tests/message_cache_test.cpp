// The message cache gives the id of a kept signed message to its exact copies only, and forgets
// it with the message, also when two kept messages carry one signature.

#include "platform/p2p/gossipsub/message_cache.hpp"

#include <gtest/gtest.h>

namespace p2p::gossipsub {
namespace {

constexpr std::size_t kHistory = 3;

Message signed_message(std::uint8_t data, std::uint8_t signature) {
  return Message{Bytes{1, 2}, Bytes{data},          Bytes(8, 7),
                 "topic",     Bytes(64, signature), std::nullopt};
}

TEST(MessageCache, KnowsTheIdOfExactCopiesOfKeptSignedMessagesOnly) {
  MessageCache cache(kHistory, kHistory);
  const Message kept = signed_message(1, 9);
  cache.put(Bytes{0xaa}, kept);
  Message unsigned_copy = kept;
  unsigned_copy.signature.reset();
  cache.put(Bytes{0xbb}, unsigned_copy);

  const Message copy = kept;
  ASSERT_NE(cache.id_of(copy), nullptr);
  EXPECT_EQ(*cache.id_of(copy), Bytes{0xaa});
  // The same signature on anything else says nothing about that message's id.
  EXPECT_EQ(cache.id_of(signed_message(2, 9)), nullptr);
  Message other_topic = kept;
  other_topic.topic = "other";
  EXPECT_EQ(cache.id_of(other_topic), nullptr);
  EXPECT_EQ(cache.id_of(unsigned_copy), nullptr);
  EXPECT_EQ(cache.id_of(signed_message(1, 8)), nullptr);
}

TEST(MessageCache, ForgetsIdsWithTheirMessagesThoughAnotherSharesTheSignature) {
  MessageCache cache(kHistory, kHistory);
  const Message first = signed_message(1, 9);
  const Message second = signed_message(2, 9);  // a forgery put by a lax id check, say
  cache.put(Bytes{0xaa}, first);
  cache.shift();
  cache.put(Bytes{0xbb}, second);
  for (std::size_t i = 1; i < kHistory; ++i) {
    cache.shift();
  }
  // `first` is gone with its window; `second` is kept but was never the one indexed.
  EXPECT_EQ(cache.id_of(first), nullptr);
  EXPECT_EQ(cache.id_of(second), nullptr);
  cache.shift();
  EXPECT_EQ(cache.id_of(second), nullptr);

  cache.put(Bytes{0xcc}, second);
  ASSERT_NE(cache.id_of(second), nullptr);
  EXPECT_EQ(*cache.id_of(second), Bytes{0xcc});
}

}  // namespace
}  // namespace p2p::gossipsub
