// The kept ledger's writer on the development database: changes land whole and in their order,
// a full queue waits for room, close drains the queue; a failed write stops keeping (and a
// database gone is answered to the next change); settle cuts a write that waits for the
// database, so nothing queued before it lands after.
#include "src/node/loop/kept_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/mongo/tests/closed_port.hpp"
#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_reward.hpp"

namespace node {
namespace {

using namespace std::chrono_literals;

const records::WalletAddress kWallet{{7}};

records::Amount amount(int value) {
  return decimal::rescale(*decimal::parse(std::to_string(value)), chain::kAmountScale);
}

// Block `number`'s change: the one wallet's balance is the number, one hash of its own.
store::KeptBlock change(int number) {
  const std::string n = std::to_string(number);
  return store::KeptBlock{{"head-" + n, number}, {{kWallet, amount(number)}}, {"hash-" + n}};
}

class KeptWriterOnDatabase : public mongo::testing::DevDatabase {
 protected:
  base::testing::RecordingSink sink_;
};

TEST_F(KeptWriterOnDatabase, ChangesLandInTheirOrderAndCloseDrainsThem) {
  constexpr int kChanges = 20;
  std::vector<std::string> hashes;
  {
    // Room for two: the rest wait for it, none is dropped.
    KeptWriter writer(database(), database_wait(database(), sink_, 0ms), 2);
    for (int i = 1; i <= kChanges; ++i) {
      ASSERT_TRUE(writer.keep(change(i)));
      hashes.push_back("hash-" + std::to_string(i));
    }
    writer.close(30s);
    EXPECT_TRUE(writer.keeping());
  }
  EXPECT_EQ(store::kept_ledger_head(database()).value(), (store::KeptHead{"head-20", kChanges}));
  const auto balances = store::kept_balances(database()).value();
  ASSERT_EQ(balances.size(), 1u);
  EXPECT_EQ(decimal::to_string(balances.front().balance), decimal::to_string(amount(kChanges)));
  const std::vector<std::string_view> asked(hashes.begin(), hashes.end());
  EXPECT_EQ(store::kept_hashes_among(database(), asked).value().size(), hashes.size());
}

// A write that fails while the database answers is the write's own: keeping stops and later
// changes are dropped. One that fails with the database gone is answered to the next change.
TEST(KeptWriterFailure, StopsKeepingAndAnswersADatabaseGone) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the database answers" : "the database is gone");
    base::testing::RecordingSink sink;
    KeptWriter writer(mongo::testing::away_database(),
                      DatabaseWait{[answers] { return answers; }, sink, 0ms});
    ASSERT_TRUE(writer.keep(change(1)));
    EXPECT_FALSE(writer.settle(30s));
    EXPECT_FALSE(writer.keeping());
    EXPECT_TRUE(base::last_message().starts_with(kKeepLedgerFailed)) << base::last_message();
    auto next = writer.keep(change(2));
    EXPECT_EQ(next.has_value(), answers);
    if (!answers) {
      EXPECT_TRUE(next.error().starts_with(kKeepLedgerFailed)) << next.error();
    }
  }
}

// Before a wipe: a write waiting for a database that does not answer gives up at once, what is
// queued behind it is dropped, and nothing is tried after settle returns.
TEST(KeptWriterSettle, CutsTheWaitingWriteAndDropsTheQueue) {
  base::testing::RecordingSink sink;
  std::atomic<int> pings = 0;
  std::promise<void> waiting;
  const DatabaseWait wait{[&] {
                            if (++pings == 1) waiting.set_value();
                            return false;
                          },
                          sink, 60s, 1ms};
  KeptWriter writer(mongo::testing::away_database(), wait);
  ASSERT_TRUE(writer.keep(change(1)));
  ASSERT_TRUE(writer.keep(change(2)));
  waiting.get_future().wait();
  EXPECT_FALSE(writer.settle(0ms));
  EXPECT_FALSE(writer.keeping());
  const int pinged = pings;
  EXPECT_TRUE(writer.keep(change(3)));  // dropped: keeping stopped
  writer.close(0ms);
  EXPECT_EQ(pings, pinged);
}

}  // namespace
}  // namespace node
