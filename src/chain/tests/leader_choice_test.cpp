// Leader choice: against the development database, the smallest waiting counter, its type, the
// tie-break whatever the delivery order, and the node's own choice when there is no minimum; and
// the leader's wait folded from the newest block's hash.
#include "src/chain/leader_choice.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/sha.hpp"
#include "platform/mongo/tests/dev_database.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/documents.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/store/validators.hpp"

namespace chain {
namespace {

using records::testing::random_peer_id;

class LeaderChoiceDb : public mongo::testing::DevDatabase {
 protected:
  records::PeerId own_ = random_peer_id();
  std::string newest_hash_;  // the newest block the node keeps: none

  void add_validator(const records::PeerId& peer, std::int64_t waiting) {
    records::Validator validator;
    validator.peerid = peer;
    validator.waiting = waiting;
    validator.ip = "127.0.0.1";
    ASSERT_TRUE(store::insert_validator(database(), validator));
  }
  void add_document(const mongo::Document& document) {
    ASSERT_TRUE(store::testing::insert_validator_document(database(), document));
  }
  records::PeerId chosen() {
    auto choice = select_next_leader(database(), own_, newest_hash_);
    EXPECT_TRUE(choice.has_value()) << choice.error().text();
    return choice ? choice->leader : own_;
  }
};

TEST_F(LeaderChoiceDb, WithoutAMinimumTheNodeChoosesItself) {
  EXPECT_EQ(chosen(), own_);  // no validators
  // A minimum stored as Int32, or no validator with a waiting counter, is no minimum.
  add_document(mongo::Document()
                   .append_utf8("peerid", random_peer_id().to_text())
                   .append_int32("waiting", 3));
  EXPECT_EQ(chosen(), own_);
  ASSERT_TRUE(database().drop());
  add_document(mongo::Document().append_utf8("peerid", random_peer_id().to_text()));
  EXPECT_EQ(chosen(), own_);
}

TEST_F(LeaderChoiceDb, TheSmallestWaitingLeads) {
  const records::PeerId early = random_peer_id();
  add_validator(random_peer_id(), 9);
  add_validator(early, 4);
  add_validator(random_peer_id(), 7);
  EXPECT_EQ(chosen(), early);
}

TEST_F(LeaderChoiceDb, ATieGoesToTheSmallestScoreWhateverTheOrder) {
  const records::PeerId a = random_peer_id();
  const records::PeerId b = random_peer_id();
  // No block stored: the score is the SHA-256 of the peer id text alone.
  const records::PeerId expected = crypto::sha256_hex(std::string_view{a.to_text()}) <
                                           crypto::sha256_hex(std::string_view{b.to_text()})
                                       ? a
                                       : b;
  add_validator(a, 2);
  add_validator(b, 2);
  EXPECT_EQ(chosen(), expected);
  ASSERT_TRUE(database().drop());
  add_validator(b, 2);
  add_validator(a, 2);
  EXPECT_EQ(chosen(), expected);
}

TEST_F(LeaderChoiceDb, TheTieBreakHashesTheNewestBlockTheNodeKeepsNotTheStoredChain) {
  // "Blocks" holds only a document no block can be read from; the choice does not read it.
  ASSERT_TRUE(store::testing::insert_block_document(
      database(), mongo::Document().append_utf8("header", "not a header")));
  newest_hash_ = "abc";
  const records::PeerId a = random_peer_id();
  const records::PeerId b = random_peer_id();
  const records::PeerId expected = crypto::sha256_hex(std::string_view{"abc" + a.to_text()}) <
                                           crypto::sha256_hex(std::string_view{"abc" + b.to_text()})
                                       ? a
                                       : b;
  add_validator(a, 5);
  add_validator(b, 5);
  EXPECT_EQ(chosen(), expected);
}

TEST_F(LeaderChoiceDb, AnUnreadableCandidateIsLeftOut) {
  const records::PeerId good = random_peer_id();
  add_document(mongo::Document().append_utf8("peerid", "not a peer id").append_int64("waiting", 1));
  add_validator(good, 1);
  EXPECT_EQ(chosen(), good);
}

TEST(CandidateScores, HashTheLastBlockHashFollowedByThePeerId) {
  const records::PeerId peer = random_peer_id();
  records::Validator candidate;
  candidate.peerid = peer;
  const auto scores = candidate_scores({candidate}, "abc");
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0].score, crypto::sha256_hex(std::string_view{"abc" + peer.to_text()}));
  EXPECT_EQ(scores[0].peer_id, peer);
}

TEST(LeaderWait, FoldsTheHashBytesIntoThirtyToFiftyNineSeconds) {
  struct Case {
    std::string hash;
    std::uint64_t wait;
  };
  const Case cases[] = {
      {"", 30},
      {"00", 30},
      {"ff", 45},
      {"FF", 45},
      {"0102", 33},
      {"f", 45},  // an odd last character is a byte of its own
      {"abc", 33},
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 36},
      {std::string(64, '0'), 30},
      {std::string(64, 'f'), 36},  // the fold wraps around
      // Not hexadecimal: such chunks read as 0, so the node still gets a wait.
      {"zz", 30},
      {"zzff", 45},
  };
  for (const Case& c : cases) EXPECT_EQ(leader_wait_secs(c.hash), c.wait) << '"' << c.hash << '"';
}

TEST(HexToBytes, ReadsPairsOfDigitsOfEitherCase) {
  EXPECT_EQ(hex_to_bytes(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(hex_to_bytes("0aFf7"), (std::vector<std::uint8_t>{0x0a, 0xff, 0x07}));
}

}  // namespace
}  // namespace chain
