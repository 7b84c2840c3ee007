// The pending transactions against the development database: stored with their element types and
// read back on the raw road, and the unreadable ones counted and kept.
#include "src/store/transactions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/store/collections.hpp"
#include "src/store/documents.hpp"
#include "src/store/tests/db_fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

TEST_F(StoreDb, APendingTransactionIsStoredWithItsElementTypesAndReadsBack) {
  const auto block = sample_block(1, 2);
  const auto& transaction = block.body.transactions[0];
  insert(kTransactions, transaction_to_document(transaction));
  EXPECT_EQ(stored_shapes(kTransactions), std::vector<std::string>{"_id:other," + kTransaction});
  const auto pending = read_pending_transactions(database());
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->read, std::vector{transaction});
}

TEST_F(StoreDb, UnreadablePendingTransactionsAreCountedAndKept) {
  insert(kTransactions, transaction_to_document(sample_block(1, 1).body.transactions[0]));
  insert(kTransactions, build(with(transaction_fields(), "sign", null())));
  const auto pending = read_pending_transactions(database());
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->read.size(), 1u);
  EXPECT_EQ(pending->unreadable, 1u);
  EXPECT_EQ(pending->first_refusal->message, "invalid type: unit value, expected struct Sign");
  EXPECT_EQ(database().collection(kTransactions).count_documents(mongo::Document()), 2);
}

}  // namespace
}  // namespace store
