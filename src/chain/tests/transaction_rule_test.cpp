/*
 * Checks which transactions the chain accepts, at the three places the rule is applied: a whole
 * block, a single transaction at intake with the sender's pending spends, and the choice of
 * pending ones for a new block. The fixture books one real block in a ledger, so the rich wallet
 * can spend 50, and the tests build signed transactions against that balance. Many amounts sit
 * exactly at a limit or one unit of the twelfth place beyond it, so changing a value or a booked
 * block shifts the expected results. The date form is tested separately, without a ledger.
 */
#include "src/chain/transaction_rule.hpp"

#include <gtest/gtest.h>

#include "src/chain/block_reward.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace chain {
namespace {

using namespace std::chrono;
using records::testing::random_peer_id;
using Kind = TransactionRefusal::Kind;

records::Amount amount(std::string_view text) {
  return *decimal::parse(text);
}

// A wallet that holds the reward of one stored block (50), and a stranger that holds nothing.
class TransactionRule : public ::testing::Test {
 protected:
  // The body runs after the members are initialised, so the block is complete when it is booked.
  TransactionRule() { ledger_.apply(stored_); }

  struct Wallet {
    wallet::GeneratedPair pair = wallet::generate_keypair();
    records::WalletAddress key{pair.public_key};
  };
  // Builds a correctly hashed transaction signed over its hash text. Negative or uncovered amounts
  // are built as well, so a test can reach the later checks with a transaction whose hash and
  // signature hold.
  records::Transaction send(const Wallet& from, const Wallet& to, std::string_view value,
                            std::string_view fee) {
    return *wallet::build_transaction(from.pair.phrase, from.key,
                                      wallet::wallet_address(from.pair.public_key), to.key,
                                      amount(value), amount(fee), "", wallet::Signed::kHashText);
  }

  Wallet rich_;
  Wallet stranger_;
  Wallet victim_;
  Clock clock_ = [] { return sys_days{2026y / 1 / 2} + 3h; };
  // Uses the wallets and the clock, so it must be declared after them. The victim wallet is the
  // relay here; without fees its share is zero and it starts with nothing.
  records::Block stored_ =
      testing::next_block({}, Producer{rich_.key, random_peer_id(), rich_.pair.phrase}, victim_.key,
                          random_peer_id(), clock_, {});
  Ledger ledger_;
};

TEST_F(TransactionRule, RefusesEachBreakAndTakesWhatIsCovered) {
  const records::Transaction paid = send(rich_, victim_, "1", "0.01");
  records::Block with_paid =
      testing::next_block({stored_}, Producer{rich_.key, random_peer_id(), rich_.pair.phrase},
                          victim_.key, random_peer_id(), clock_, {paid});
  // The rich wallet holds 50 + 50 - 1.01 and the validator's half of the fee, 98.995, from here.
  ledger_.apply(with_paid);

  // Starts from a valid transaction and changes one part afterwards, without hashing or signing
  // again, so the change stays visible to the check.
  auto spoiled = [&](auto spoil) {
    records::Transaction transaction = send(rich_, victim_, "1", "0.01");
    spoil(transaction);
    return transaction;
  };
  const records::Transaction half = send(rich_, victim_, "60", "0.6");
  struct Case {
    std::string name;
    std::vector<records::Transaction> block;  // the last one is the one checked
    std::optional<Kind> refusal;
  };
  // The limits follow from 98.995: 98 + 0.995 spends it exactly, and one more unit of the twelfth
  // place is refused. After half, which takes 60.6, there is 38.395 left, too little for 38.5 +
  // 0.385 although that passes alone. Two halves would overspend too, yet kTwice is expected, so
  // the repeat is noticed before the funds. In the last case the stranger spends 9 + 1 out of the
  // 10 it has just received in the same block.
  const std::vector<Case> cases = {
      {"bad hash", {spoiled([](auto& t) { t.hash = std::string(64, 'a'); })}, Kind::kHash},
      {"key is not from",
       {*wallet::build_transaction(rich_.pair.phrase, rich_.key,
                                   records::wallet_address_text(victim_.key), stranger_.key,
                                   amount("1"), amount("0.01"), "")},
       Kind::kKey},
      {"bad signature",
       {spoiled([](auto& t) { t.sign.signatgure.bytes[3] ^= 1; })},
       Kind::kSignature},
      {"negative value and fee, from a fresh wallet to a victim",
       {send(stranger_, victim_, "-7", "-0.07")},
       Kind::kNegative},
      {"negative value", {send(rich_, victim_, "-1", "0")}, Kind::kNegative},
      {"negative fee", {send(rich_, victim_, "1", "-0.01")}, Kind::kNegative},
      {"replay of a stored one", {paid}, Kind::kStored},
      {"twice in one block", {half, half}, Kind::kTwice},
      {"overspend", {send(rich_, victim_, "98", "0.995000000001")}, Kind::kFunds},
      {"coins from nothing", {send(stranger_, victim_, "1", "0.01")}, Kind::kFunds},
      {"overspend only with an earlier one of the block",
       {half, send(rich_, victim_, "38.5", "0.385")},
       Kind::kFunds},
      {"dust in the fee", {send(rich_, victim_, "1", "0.0000000000009")}, Kind::kDust},
      {"dust in the value", {send(rich_, victim_, "0.0000000000001", "0")}, Kind::kDust},
      {"zeros past the twelfth place",
       {send(rich_, victim_, "1.00000000000000", "0.01")},
       std::nullopt},
      {"exact balance", {send(rich_, victim_, "98", "0.995")}, std::nullopt},
      {"each alone is covered", {send(rich_, victim_, "38.5", "0.385")}, std::nullopt},
      {"zero from a fresh wallet", {send(stranger_, victim_, "0.0", "0.0")}, std::nullopt},
      {"paid by an earlier one of the block",
       {send(rich_, stranger_, "10", "0.1"), send(stranger_, victim_, "9", "1")},
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto checked = check_block_transactions(c.block, ledger_);
    if (!c.refusal) {
      // The streamed text is evaluated only when the expectation fails, so error() is not touched
      // on a successful result.
      EXPECT_TRUE(checked) << c.name << ": " << refusal_text(checked.error());
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().kind, *c.refusal) << c.name;
    EXPECT_EQ(checked.error().hash, c.block.back().hash) << c.name;
    // Only the last transaction of the block breaks the rule.
    if (c.block.size() > 1) {
      // The block without its last transaction must pass, which shows that the refusal comes from
      // the last one and not from the setup.
      EXPECT_TRUE(check_block_transactions(std::span(c.block).first(c.block.size() - 1), ledger_))
          << c.name;
    }
  }
}

TEST_F(TransactionRule, TakesBothFormsOfTheSignature) {
  const records::Transaction over_data = *wallet::build_transaction(
      rich_.pair.phrase, rich_.key, wallet::wallet_address(rich_.pair.public_key), victim_.key,
      amount("10"), amount("0.1"), "", wallet::Signed::kData);
  const records::Transaction over_hash = send(rich_, victim_, "10", "0.1");
  for (const records::Transaction& transaction : {over_data, over_hash}) {
    auto checked = check_transaction(transaction, ledger_, amount("0"));
    EXPECT_TRUE(checked) << refusal_text(checked.error());
  }
  // Hash, key and funds still hold here, so the foreign signature is the sole reason for the
  // refusal.
  records::Transaction signed_other = over_hash;
  signed_other.sign.signatgure = over_data.sign.signatgure;  // over another salt's data
  auto refused = check_transaction(signed_other, ledger_, amount("0"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refusal_text(refused.error()),
            std::string(transaction_refusals::kSignature) + signed_other.hash);
}

TEST_F(TransactionRule, AtIntakeThePendingSpendsCount) {
  const records::Transaction transaction = send(rich_, victim_, "5", "0.05");
  // The third argument is what the sender's waiting transactions already claim. 50 - 44.95 leaves
  // 5.05, exactly 5 + 0.05; one unit more pending and the funds no longer reach.
  EXPECT_TRUE(check_transaction(transaction, ledger_, amount("44.95")));
  auto refused = check_transaction(transaction, ledger_, amount("44.950000000001"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refusal_text(refused.error()),
            std::string(transaction_refusals::kFunds) + transaction.hash);
}

// A transfer that would take its recipient's balance past the decimal range is refused, not
// booked in part.
TEST_F(TransactionRule, ARecipientPastTheDecimalRangeIsRefused) {
  // Booked as a chain might hold it, the rule aside: the stranger holds the most there is room
  // for at 12 places.
  const records::Transaction fill = send(victim_, stranger_, "79228162514264337", "0");
  // The ledger books this although the victim wallet holds nothing, because apply checks the
  // decimal range and not the funds.
  ASSERT_TRUE(ledger_.apply(
      testing::next_block({stored_}, Producer{rich_.key, random_peer_id(), rich_.pair.phrase},
                          victim_.key, random_peer_id(), clock_, {fill})));
  // At 12 places the largest amount is 79228162514264337.593543950335, so the stranger has room
  // for about 0.59 more and a transfer of 1 does not fit.
  const records::Transaction past = send(rich_, stranger_, "1", "0");
  auto refused = check_transaction(past, ledger_, amount("0"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refusal_text(refused.error()), std::string(transaction_refusals::kRange) + past.hash);
  // The same sender and value pass with another recipient, so the refusal above was about the
  // stranger's balance.
  EXPECT_TRUE(check_transaction(send(rich_, victim_, "1", "0"), ledger_, amount("0")));
}

TEST(TransactionDate, IsEmptyOrTheNodesDateForm) {
  // The last case needs its explicit length of 26: built from the literal alone, the view would
  // end at the zero byte and hold the valid 25 characters.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"2026-12-15T10:00:00+00:00", true},
      {"2026-12-15T10:00:00+00:000", false},
      {"2026-12-15 10:00:00 UTC", false},
      {"2026-12-15T10:00:00Z", false},
      {"2026-12-15T10:00:0a+00:00", false},
      {"again", false},
      {std::string_view{"2026-12-15T10:00:00+00:00\0", 26}, false},
  };
  for (const auto& [date, taken] : cases) EXPECT_EQ(is_transaction_date(date), taken) << date;
  EXPECT_FALSE(is_transaction_date(std::string(300, '1')));
}

TEST_F(TransactionRule, BlockMakingKeepsWhatPasses) {
  const records::Transaction first = send(rich_, victim_, "30", "0.3");
  const records::Transaction second = send(rich_, victim_, "30", "0.3");
  const records::Transaction bad = send(stranger_, victim_, "1", "0.01");
  const records::Transaction third = send(rich_, victim_, "19", "0.19");
  const std::vector<records::Transaction> pending = {first, bad, first, second, third};
  // The result holds positions in the pending list. The first takes 30.3 of the 50; the bad one
  // has no funds, the repeat is refused, and the second would need another 30.3. The third, 19.19,
  // still fits at 49.49 in total, so a refused transaction neither ends the pass nor uses up
  // balance.
  EXPECT_EQ(passing_transactions(pending, ledger_), (std::vector<std::size_t>{0, 4}));
}

}  // namespace
}  // namespace chain
