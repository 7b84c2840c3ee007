// The stored-hash questions of a run whose ledger was read from the kept form: a hash the run's
// ledger can answer for (booked, noted stored, or answered "not stored" before) is not asked
// again, so the store is not asked at all when none is left; a hash answered "not stored" is held
// once a block books it, and its answer dropped; a replaced ledger, and an answer given across
// the replace, start the questions afresh. A ledger that holds every stored hash asks nothing.
#include "src/node/loop/ledger_keeping.hpp"

#include <gtest/gtest.h>

#include "platform/mongo/tests/closed_port.hpp"
#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/testing/recording_sink.hpp"

namespace node {
namespace {

using namespace std::chrono_literals;

// A ledger as a start reads it from the kept form of a chain with blocks.
chain::Ledger kept_form() {
  chain::Ledger ledger;
  ledger.leave_hashes_in_store();
  return ledger;
}

// Every question to mongo::testing::away_database() fails: what is answered without the store
// succeeds.
class StoredHashQuestions : public mongo::testing::DevDatabase {
 protected:
  void SetUp() override {
    DevDatabase::SetUp();
    ledger_.replace(kept_form());
  }
  base::testing::RecordingSink sink_;
  const DatabaseWait wait_{[] { return true; }, sink_, 0ms};
  SharedLedger ledger_;
};

TEST_F(StoredHashQuestions, AHashIsAskedAboutOncePerLedger) {
  ASSERT_TRUE(store::keep_block(database(), store::KeptBlock{{"head", 1}, {}, {"old"}}));
  const std::string_view asked[] = {"old", "new"};
  ASSERT_TRUE(note_kept_hashes(wait_, database(), ledger_, asked));
  const auto holds = [&](std::string_view hash) {
    return ledger_.read([&](const chain::Ledger& ledger) { return ledger.holds(hash); });
  };
  EXPECT_TRUE(holds("old"));
  EXPECT_FALSE(holds("new"));

  EXPECT_TRUE(note_kept_hashes(wait_, mongo::testing::away_database(), ledger_, asked))
      << "both are answered already";

  records::Block booking;
  records::Transaction answered;
  answered.hash = "new";
  booking.body.transactions.push_back(answered);
  ASSERT_TRUE(ledger_.apply(booking));
  EXPECT_TRUE(holds("new")) << "a block that books an answered hash makes it held";
  EXPECT_EQ(ledger_.absent_answers(), 0u)
      << "and its answer goes: the answers kept are those of hashes no block booked";

  ledger_.replace(kept_form());
  EXPECT_FALSE(note_kept_hashes(wait_, mongo::testing::away_database(), ledger_, asked))
      << "a new ledger asks again";
}

TEST_F(StoredHashQuestions, ALedgerOfTheWholeChainAsksNothing) {
  ledger_.replace(chain::Ledger{});
  const std::string_view asked[] = {"old", "new"};
  EXPECT_TRUE(ledger_.unanswered(asked).hashes.empty());
  EXPECT_TRUE(note_kept_hashes(wait_, mongo::testing::away_database(), ledger_, asked));
  EXPECT_EQ(ledger_.absent_answers(), 0u) << "nothing is kept for hashes it answers itself";
}

TEST(SharedLedger, AnAnswerGivenAcrossAReplaceIsNotKept) {
  SharedLedger ledger;
  ledger.replace(kept_form());
  const std::string_view asked[] = {"hash"};
  const SharedLedger::Questions before = ledger.unanswered(asked);
  ASSERT_EQ(before.hashes.size(), 1u);
  ledger.replace(kept_form());
  ledger.note_answers(before, {});
  EXPECT_EQ(ledger.unanswered(asked).hashes.size(), 1u);
  ledger.note_answers(ledger.unanswered(asked), {});
  EXPECT_TRUE(ledger.unanswered(asked).hashes.empty());
}

}  // namespace
}  // namespace node
