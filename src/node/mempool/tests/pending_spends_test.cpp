#include "src/node/mempool/pending_spends.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/records/value_forms_json.hpp"

namespace node {
namespace {

// A transfer of 1 with a fee of 0.01 from `sender`; nothing here reads its signature.
records::Transaction transfer(const records::WalletAddress& sender, std::size_t number) {
  records::Transaction transaction;
  transaction.hash = "hash " + std::to_string(number);
  transaction.sign.key = sender;
  transaction.data.value = *decimal::parse("1");
  transaction.data.fee = *decimal::parse("0.01");
  return transaction;
}

// A sender the chain funds well is never refused, so nothing but the sweep prunes its list: it
// stays within twice the mempool and the slack however many transactions it sends, and what it
// counts is what the mempool still holds.
TEST(PendingSpends, HoldNoMoreThanTwiceTheMempoolAndTheSlack) {
  runtime::ConcurrentMap<records::Transaction> mempool("test mempool");
  records::WalletAddress sender;
  sender.key.fill(7);
  PendingSpends pending;
  std::size_t most = 0;
  for (std::size_t number = 0; number < 10 * PendingSpends::kSweepSlack; ++number) {
    const auto transaction = transfer(sender, number);
    // One in a thousand is still pending; a block took the others.
    if (number % 1'000 == 0) mempool.insert(transaction.hash, transaction);
    pending.add(transaction, mempool);
    most = std::max(most, pending.size());
    ASSERT_LE(pending.size(), 2 * mempool.size() + PendingSpends::kSweepSlack + 1) << number;
  }
  EXPECT_GT(most, PendingSpends::kSweepSlack);
  pending.prune(sender, mempool);
  EXPECT_EQ(pending.size(), mempool.size());
  EXPECT_EQ(decimal::to_string(pending.of(sender)), "11.110000000000");  // 11 x 1.01
}

}  // namespace
}  // namespace node
