/*
 * Recomputes what a received block states and compares it with the stated values. find_rejection
 * runs the checks in order against a ChainView, and check_block wraps it to add the log and
 * console output. The order carries meaning: the body check ties the signing key to the producer's
 * registered wallet, and the payout check then relies on that key as the signer. The view holds
 * references, so the newest block and the ledger must outlive the call.
 */
#include "src/chain/block_validation.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <limits>

#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/sha.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_reward.hpp"
#include "src/chain/coinbase.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/debug_text.hpp"

namespace chain {
namespace {

// Leaves the transaction hash empty; a failed transaction builds its Rejection directly to fill
// it.
Rejection reject(Rejection::Check check, std::string_view text) {
  return Rejection{check, std::string{text}, {}};
}

// Brings both amounts to kAmountScale places before comparing, so that a recomputed share with
// more digits can match the stated one.
bool same_amount(const records::Amount& a, const records::Amount& b) {
  return decimal::rescale(a, kAmountScale) == decimal::rescale(b, kAmountScale);
}

std::optional<Rejection> check_coinbase(const records::Block& block,
                                        const std::vector<records::Block>& last_block) {
  constexpr auto kCoinbase = Rejection::Check::kCoinbase;
  const records::Coinbase& coinbase = block.body.coinbase;
  const records::CoinbaseData& data = coinbase.data;
  // The expected reward follows from the newest block: 50 on an empty chain, and if block 200,000
  // paid 50, block 200,001 must state 25.
  if (!(block_reward(last_block) == data.reward.data.value)) {
    return reject(kCoinbase, rejections::kReward);
  }

  const std::vector<records::Transaction>& transactions = block.body.transactions;
  if (coinbase.merkel != coinbase_merkel(transactions)) {
    return reject(kCoinbase, rejections::kMerkel);
  }

  // A fee sum the decimal type cannot hold pays nothing the rules can check.
  auto split = split_fees(transactions);
  // The test of `split` has to stay first, since the comparisons after it dereference the result.
  if (!split || !same_amount(split->fees, data.fees) ||
      !same_amount(split->relay_share, data.relay_fee.data.value) ||
      !same_amount(split->validator_share, data.validator_fee.data.value)) {
    return reject(kCoinbase, rejections::kFees);
  }
  return std::nullopt;
}

// Each payout as block making makes it, paying `payee`; the first that is not.
std::optional<Rejection> check_payouts(const records::Block& block, const Ledger& ledger) {
  constexpr auto kCoinbase = Rejection::Check::kCoinbase;
  const records::WalletAddress& signer = block.header.signature.key;
  const records::CoinbaseData& data = block.body.coinbase.data;
  struct Payout {
    const records::Transaction& payout;
    const records::WalletAddress& payee;
  };
  // Pairs each payout with the wallet it must pay. The entries refer into `block` and copy
  // nothing.
  const std::array<Payout, 3> payouts = {
      {{data.reward, signer}, {data.relay_fee, data.relay_wallet}, {data.validator_fee, signer}}};
  std::string data_text;
  for (std::size_t i = 0; i < payouts.size(); ++i) {
    const records::Transaction& payout = payouts[i].payout;
    if (payout.data.from != kCoinbaseSender) return reject(kCoinbase, rejections::kPayoutSender);
    if (!payout.data.fee.is_zero()) return reject(kCoinbase, rejections::kPayoutFee);
    // Emptied for each payout, so the hash and the signature below are checked over this payout's
    // data alone.
    data_text.clear();
    records::encode_trx_data(data_text, payout.data);
    if (crypto::sha256_hex(std::string_view{data_text}) != payout.hash) {
      return reject(kCoinbase, rejections::kPayoutHash);
    }
    // The stated key is compared as well as the signature, because signed_by is given `signer` and
    // not the key the payout states.
    if (!(payout.sign.key == signer) || !signed_by(payout, data_text, signer)) {
      return reject(kCoinbase, rejections::kPayoutSignature);
    }
    if (!(payout.data.to == payouts[i].payee)) return reject(kCoinbase, rejections::kPayoutPayee);
    if (ledger.holds(payout.hash)) return reject(kCoinbase, rejections::kPayoutStored);
    // Looks at earlier payouts only: none for the first, one for the second, two for the third,
    // which covers all three pairs.
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      if (payouts[earlier].payout.hash == payout.hash) {
        return reject(kCoinbase, rejections::kPayoutTwice);
      }
    }
  }
  return std::nullopt;
}

std::string_view transaction_rejection(TransactionRefusal::Kind kind) {
  using Kind = TransactionRefusal::Kind;
  // Without a default case a compiler can warn when a new Kind has no text here. The return after
  // the switch serves a value that matches no case.
  switch (kind) {
    case Kind::kHash:
      return rejections::kTransactionHash;
    case Kind::kKey:
      return rejections::kTransactionKey;
    case Kind::kSignature:
      return rejections::kTransactionSignature;
    case Kind::kNegative:
      return rejections::kTransactionNegative;
    case Kind::kDust:
      return rejections::kTransactionDust;
    case Kind::kStored:
      return rejections::kTransactionStored;
    case Kind::kTwice:
      return rejections::kTransactionTwice;
    case Kind::kFunds:
      return rejections::kTransactionFunds;
    case Kind::kRange:
      return rejections::kTransactionRange;
  }
  return rejections::kTransactionHash;
}

}  // namespace

std::string order_rejection(const std::vector<records::Block>& last_block,
                            const records::Block& block) {
  const std::string last =
      last_block.empty() ? std::string{"none"} : std::to_string(last_block.front().header.number);
  return std::string{rejections::kOrder} + "\n last block number is: " + last +
         "\n new block number is: " + std::to_string(block.header.number);
}

std::optional<Rejection> find_body_rejection(const records::Block& block,
                                             const records::WalletAddress& producer_wallet) {
  constexpr auto kBody = Rejection::Check::kBody;
  const records::Header& header = block.header;
  // Counted before the body is hashed, so an oversized block costs no hashing or signature work.
  // 100 transactions pass, 101 do not.
  if (block.body.transactions.size() > kMaxBlockTransactions) {
    return reject(kBody, rejections::kTooMany);
  }
  const std::string body_hash = records::block_hash(block.body);
  // Verifies against the recomputed hash, not the stated one. A changed body therefore fails here
  // even if its header states the matching new hash; kHash is left for a valid signature beside a
  // wrong stated hash.
  if (!check_signature(header.signature.signatgure, body_hash, header.signature.key)) {
    return reject(kBody, rejections::kSignature);
  }
  if (header.hash != body_hash) return reject(kBody, rejections::kHash);
  // Up to here the block has only been shown to match the key it names itself; this ties that key
  // to the registered wallet.
  if (!(producer_wallet == header.signature.key)) return reject(kBody, rejections::kSigner);
  return std::nullopt;
}

std::optional<Rejection> find_rejection(const records::Block& block, const ChainView& view) {
  const records::Header& header = block.header;
  // With no expected leader the check is skipped, and the producer is judged by its registered
  // wallet further down.
  if (view.leader && !(*view.leader == header.validator)) {
    return reject(Rejection::Check::kLeader, rejections::kNotLeader);
  }

  const bool continues = view.last_block.empty()
                             ? header.previous == kGenesisPrevious
                             : header.previous == view.last_block.front().header.hash;
  if (!continues) {
    return Rejection{Rejection::Check::kOrder, order_rejection(view.last_block, block), {}};
  }
  // A stored newest block (one of a dump) may carry any number; none follows the largest.
  const std::int64_t newest = view.last_block.empty() ? 0 : view.last_block.front().header.number;
  // The test for the largest value comes first because adding 1 to it would overflow. After block
  // 41 only 42 passes; an empty chain counts as 0, so the first block must be 1.
  if (newest == std::numeric_limits<std::int64_t>::max() || header.number != newest + 1) {
    return reject(Rejection::Check::kOrder, rejections::kNumber);
  }

  if (!view.producer_wallet) return reject(Rejection::Check::kProducer, rejections::kUnregistered);
  if (auto body = find_body_rejection(block, *view.producer_wallet)) return body;
  // Runs after the count check, so at most 100 transactions reach the ledger rule.
  if (auto passed = check_block_transactions(block.body.transactions, view.ledger); !passed) {
    return Rejection{Rejection::Check::kTransaction,
                     std::string{transaction_rejection(passed.error().kind)},
                     std::move(passed.error().hash)};
  }
  if (auto coinbase = check_coinbase(block, view.last_block)) return coinbase;
  // Takes the header's key as signer, which is sound only because find_body_rejection has matched
  // it to the producer's wallet.
  if (auto payouts = check_payouts(block, view.ledger)) return payouts;
  if (!view.ledger.fits(block)) return reject(Rejection::Check::kBooking, rejections::kOutOfRange);
  return std::nullopt;
}

// Leader, producer, coinbase and booking failures are returned without any output; the caller
// learns of them from the Rejection alone.
std::expected<void, Rejection> check_block(const records::Block& block, const ChainView& view) {
  auto rejection = find_rejection(block, view);
  if (!rejection) return {};
  if (rejection->check == Rejection::Check::kOrder) std::cout << rejection->text << std::endl;
  if (rejection->check == Rejection::Check::kBody) base::write_log(rejection->text);
  if (rejection->check == Rejection::Check::kTransaction) {
    base::write_log(rejection->text +
                    " Transaction: " + records::shown_text(rejection->transaction));
  }
  // The move comes last, since the output above still reads the text and the hash.
  return std::unexpected(std::move(*rejection));
}

// The message bytes go to the verification as they are, so a caller must pass exactly the text
// that was signed, which for a block header is the body hash text.
bool check_signature(const records::Signature& signature, std::string_view message,
                     const records::WalletAddress& key) {
  return crypto::ed25519_verify(key.key, crypto::bytes_of(message), signature.bytes);
}

}  // namespace chain
