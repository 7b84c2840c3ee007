#include "src/chain/block_validation.hpp"

#include <algorithm>
#include <iostream>

#include "platform/crypto/ed25519.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_reward.hpp"
#include "src/chain/coinbase.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/debug_text.hpp"

namespace chain {
namespace {

Rejection reject(Rejection::Check check, std::string_view text) {
  return Rejection{check, std::string{text}, {}};
}

bool same_amount(const records::Amount& a, const records::Amount& b) {
  return decimal::rescale(a, kAmountScale) == decimal::rescale(b, kAmountScale);
}

std::optional<Rejection> check_coinbase(const records::Block& block,
                                        const std::vector<records::Block>& last_block) {
  constexpr auto kCoinbase = Rejection::Check::kCoinbase;
  const records::Coinbase& coinbase = block.body.coinbase;
  const records::CoinbaseData& data = coinbase.data;
  if (!(block_reward(last_block) == data.reward.data.value)) {
    return reject(kCoinbase, rejections::kReward);
  }

  const std::vector<records::Transaction>& transactions = block.body.transactions;
  if (coinbase.merkel != coinbase_merkel(transactions)) {
    return reject(kCoinbase, rejections::kMerkel);
  }

  // A fee sum the decimal type cannot hold pays nothing the rules can check.
  auto split = split_fees(transactions);
  if (!split || !same_amount(split->fees, data.fees) ||
      !same_amount(split->relay_share, data.relay_fee.data.value) ||
      !same_amount(split->validator_share, data.validator_fee.data.value)) {
    return reject(kCoinbase, rejections::kFees);
  }
  return std::nullopt;
}

std::string_view transaction_rejection(TransactionRefusal::Kind kind) {
  using Kind = TransactionRefusal::Kind;
  switch (kind) {
    case Kind::kHash:
      return rejections::kTransactionHash;
    case Kind::kKey:
      return rejections::kTransactionKey;
    case Kind::kSignature:
      return rejections::kTransactionSignature;
    case Kind::kNegative:
      return rejections::kTransactionNegative;
    case Kind::kStored:
      return rejections::kTransactionStored;
    case Kind::kTwice:
      return rejections::kTransactionTwice;
    case Kind::kFunds:
      return rejections::kTransactionFunds;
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

std::optional<Rejection> find_rejection(const records::Block& block, const ChainView& view) {
  const records::Header& header = block.header;
  if (view.leader && !(*view.leader == header.validator)) {
    return reject(Rejection::Check::kLeader, rejections::kNotLeader);
  }

  const bool continues = view.last_block.empty()
                             ? header.previous == kGenesisPrevious
                             : header.previous == view.last_block.front().header.hash;
  if (!continues) {
    return Rejection{Rejection::Check::kOrder, order_rejection(view.last_block, block), {}};
  }

  constexpr auto kBody = Rejection::Check::kBody;
  const std::string body_hash = records::block_hash(block.body);
  if (!check_signature(header.signature.signatgure, body_hash, header.signature.key)) {
    return reject(kBody, rejections::kSignature);
  }
  if (header.hash != body_hash) return reject(kBody, rejections::kHash);
  if (view.producer_wallet && !(*view.producer_wallet == header.signature.key)) {
    return reject(kBody, rejections::kSigner);
  }
  if (auto passed = check_block_transactions(block.body.transactions, view.ledger); !passed) {
    return Rejection{Rejection::Check::kTransaction,
                     std::string{transaction_rejection(passed.error().kind)},
                     std::move(passed.error().hash)};
  }
  return check_coinbase(block, view.last_block);
}

std::expected<void, Rejection> check_block(const records::Block& block, const ChainView& view) {
  auto rejection = find_rejection(block, view);
  if (!rejection) return {};
  if (rejection->check == Rejection::Check::kOrder) std::cout << rejection->text << std::endl;
  if (rejection->check == Rejection::Check::kBody) base::write_log(rejection->text);
  if (rejection->check == Rejection::Check::kTransaction) {
    base::write_log(rejection->text +
                    " Transaction: " + records::shown_text(rejection->transaction));
  }
  return std::unexpected(std::move(*rejection));
}

bool check_signature(const records::Signature& signature, std::string_view message,
                     const records::WalletAddress& key) {
  return crypto::ed25519_verify(key.key, crypto::bytes_of(message), signature.bytes);
}

}  // namespace chain
