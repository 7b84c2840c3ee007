/*
 * Decides whether transactions may be taken, singly or as a block. The form checks need only the
 * transaction itself; the rest weigh it against a read-only ledger plus what earlier transactions
 * of the same block changed. That running state lives in one BlockSoFar per call, so nothing
 * carries over between calls. Intake, block checking and block making all go through its take
 * method and differ in the pending amount they pass and in whether a refusal ends the run.
 */
#include "src/chain/transaction_rule.hpp"

#include <unordered_map>
#include <unordered_set>

#include "platform/crypto/sha.hpp"
#include "src/chain/block_reward.hpp"
#include "src/chain/block_validation.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/value_forms_json.hpp"

namespace chain {
namespace {

using Kind = TransactionRefusal::Kind;

std::unexpected<TransactionRefusal> refuse(Kind kind, const records::Transaction& transaction) {
  return std::unexpected(TransactionRefusal{kind, transaction.hash});
}

records::Amount zero() {
  return decimal::rescale(records::Amount{}, kAmountScale);
}

// Up to 12 places pass at once. Beyond that, rescaling must lose nothing: 0.0000000000001 has 13
// places, becomes 0 at 12 and is dust.
bool is_dust(const records::Amount& amount) {
  return amount.scale() > kAmountScale && !(decimal::rescale(amount, kAmountScale) == amount);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// A signature over the hash text says nothing about the data by itself. It binds the data only
// where the hash has been compared with the data first, as check_transaction_form does.
bool signed_by(const records::Transaction& transaction, std::string_view data_text,
               const records::WalletAddress& key) {
  const records::Signature& signature = transaction.sign.signatgure;
  return check_signature(signature, data_text, key) ||
         check_signature(signature, transaction.hash, key);
}

// Looks at length and shape, not at the calendar: a '0' in kForm stands for any digit and other
// characters for themselves, so month 99 passes. None of the checks below call this; intake has to
// do so itself.
bool is_transaction_date(std::string_view date) {
  if (date.empty()) return true;
  constexpr std::string_view kForm = "0000-00-00T00:00:00+00:00";
  if (date.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool matches = kForm[i] == '0' ? is_digit(date[i]) : date[i] == kForm[i];
    if (!matches) return false;
  }
  return true;
}

std::expected<void, TransactionRefusal> check_transaction_form(
    const records::Transaction& transaction) {
  std::string data_text;
  records::encode_trx_data(data_text, transaction.data);
  if (crypto::sha256_hex(std::string_view{data_text}) != transaction.hash) {
    return refuse(Kind::kHash, transaction);
  }
  // Ties the `from` text to the key. The balance checks later look the sender up by key alone, so
  // without this they could charge a wallet other than the one named.
  if (records::wallet_address_text(transaction.sign.key) != transaction.data.from) {
    return refuse(Kind::kKey, transaction);
  }
  if (!signed_by(transaction, data_text, transaction.sign.key)) {
    return refuse(Kind::kSignature, transaction);
  }
  // Each amount is tested alone, since a sum can hide a sign: value 5 with fee -5 spends 0. A
  // negative spend would even raise the sender's balance.
  if (transaction.data.value < zero() || transaction.data.fee < zero()) {
    return refuse(Kind::kNegative, transaction);
  }
  if (is_dust(transaction.data.value) || is_dust(transaction.data.fee)) {
    return refuse(Kind::kDust, transaction);
  }
  return {};
}

namespace {

// What the transactions kept so far in one block change: their hashes, and each wallet's net
// amount (received minus spent).
class BlockSoFar {
 public:
  // Keeps a reference, so the ledger must outlive this object.
  explicit BlockSoFar(const Ledger& ledger) : ledger_(ledger) {}

  // Steps 1 to 8 for the next transaction, `pending` spent already by its sender; a passing
  // transaction is kept.
  std::expected<void, TransactionRefusal> take(const records::Transaction& transaction,
                                               const records::Amount& pending) {
    if (auto form = check_transaction_form(transaction); !form) return form;
    if (ledger_.holds(transaction.hash)) return refuse(Kind::kStored, transaction);
    if (hashes_.contains(transaction.hash)) return refuse(Kind::kTwice, transaction);
    const records::WalletAddress& sender = transaction.sign.key;
    auto spend = spend_of(transaction.data);
    // With 10 in the ledger, a net of -3, 2 pending and a spend of 4, the steps give 7, 5 and 1,
    // which passes. An error in any step is carried on into `after`.
    auto held = decimal::add(ledger_.balance(sender), net(sender));
    auto left = held ? decimal::subtract(*held, pending) : held;
    auto after = spend && left ? decimal::subtract(*left, *spend) : left;
    // `spend` needs its own test: when it failed, `after` is merely `left` and may look fine.
    // Arithmetic that leaves the decimal range is refused as lacking funds.
    if (!spend || !after || *after < zero()) {
      return refuse(Kind::kFunds, transaction);
    }
    // The pending amount is left out of the net, which records only what this block's transactions
    // change.
    auto sender_net = decimal::subtract(net(sender), *spend);
    if (!sender_net) return refuse(Kind::kFunds, transaction);
    // The recipient's figure after the sender's: a transfer to oneself costs only its fee.
    const records::WalletAddress& recipient = transaction.data.to;
    const records::Amount value = decimal::rescale(transaction.data.value, kAmountScale);
    auto recipient_net = decimal::add(recipient == sender ? *sender_net : net(recipient), value);
    // Computed only to see that the balance stays in range; the figure itself is not kept.
    auto received =
        recipient_net ? decimal::add(ledger_.balance(recipient), *recipient_net) : recipient_net;
    if (!received) return refuse(Kind::kRange, transaction);
    // Nothing is stored before this point, so a refused transaction leaves no trace and the next
    // one is judged as if it had not been there.
    hashes_.insert(transaction.hash);
    nets_[sender] = *sender_net;
    // Must come after the sender's entry. For a transfer to oneself of 5 with fee 1, starting from
    // a net of 0, it replaces -6 with -1.
    nets_[recipient] = *recipient_net;
    return {};
  }

 private:
  records::Amount net(const records::WalletAddress& wallet) const {
    auto found = nets_.find(wallet);
    return found == nets_.end() ? zero() : found->second;
  }

  const Ledger& ledger_;
  std::unordered_set<std::string> hashes_;
  std::unordered_map<records::WalletAddress, records::Amount, WalletKeyHash> nets_;
};

}  // namespace

// A new Kind needs a case here; without one the text stays empty and only the hash is returned.
std::string refusal_text(const TransactionRefusal& refusal) {
  namespace texts = transaction_refusals;
  std::string_view text;
  switch (refusal.kind) {
    case Kind::kHash:
      text = texts::kHash;
      break;
    case Kind::kKey:
      text = texts::kKey;
      break;
    case Kind::kSignature:
      text = texts::kSignature;
      break;
    case Kind::kNegative:
      text = texts::kNegative;
      break;
    case Kind::kDust:
      text = texts::kDust;
      break;
    case Kind::kStored:
      text = texts::kStored;
      break;
    case Kind::kTwice:
      text = texts::kTwice;
      break;
    case Kind::kFunds:
      text = texts::kFunds;
      break;
    case Kind::kRange:
      text = texts::kRange;
      break;
  }
  return std::string(text) + refusal.hash;
}

// Both parts are brought to 12 places before adding, so the sum has the scale of the booked
// amounts: 1.5 and 0.01 give 1.510000000000.
std::expected<records::Amount, decimal::Error> spend_of(const records::TrxData& data) {
  return decimal::add(decimal::rescale(data.value, kAmountScale),
                      decimal::rescale(data.fee, kAmountScale));
}

// The block state starts empty, so kTwice cannot arise here; earlier spending enters only through
// `pending`.
std::expected<void, TransactionRefusal> check_transaction(const records::Transaction& transaction,
                                                          const Ledger& ledger,
                                                          const records::Amount& pending) {
  return BlockSoFar(ledger).take(transaction, pending);
}

// Order matters: a wallet may spend what an earlier transaction paid it, but not what a later one
// will. An empty block passes.
std::expected<void, TransactionRefusal> check_block_transactions(
    std::span<const records::Transaction> transactions, const Ledger& ledger) {
  BlockSoFar block(ledger);
  for (const records::Transaction& transaction : transactions) {
    if (auto taken = block.take(transaction, zero()); !taken) return taken;
  }
  return {};
}

// With a balance of 10 and spends of 8, 5 and 2 from one sender, the 5 is dropped and positions 0
// and 2 are kept.
std::vector<std::size_t> passing_transactions(std::span<const records::Transaction> transactions,
                                              const Ledger& ledger) {
  BlockSoFar block(ledger);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    if (block.take(transactions[i], zero())) kept.push_back(i);
  }
  return kept;
}

}  // namespace chain
