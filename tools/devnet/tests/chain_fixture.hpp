#pragma once
// Small chains for the devnet's suites: blocks that link by number and previous hash, with
// coinbase payouts and transfers between given wallets. Signatures and hashes of payouts are
// placeholders; the relay checks neither.

#include <string>
#include <vector>

#include "platform/p2p/identity/keypair.hpp"
#include "src/records/block.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/value_forms_json.hpp"

namespace devnet::testing {

inline records::WalletAddress wallet_of(std::uint8_t seed) {
  records::WalletAddress address;
  address.key.fill(seed);
  return address;
}

inline records::Amount amount(std::string_view text) {
  return decimal::parse(text).value();
}

inline records::Transaction transfer(const std::string& from, const records::WalletAddress& to,
                                     std::string_view value, std::string_view fee) {
  records::Transaction transaction;
  transaction.data = records::TrxData{from, to, amount(value), amount(fee), 7};
  transaction.hash = records::transaction_hash(transaction.data);
  return transaction;
}

inline records::Transaction payout(const records::WalletAddress& to, std::string_view value) {
  return transfer("Coinbase", to, value, "0.000000000000");
}

struct BlockSpec {
  records::WalletAddress producer;
  records::WalletAddress relay;
  std::string reward = "50.000000000000";
  std::string relay_fee = "0.000000000000";
  std::string validator_fee = "0.000000000000";
  std::vector<records::Transaction> transactions;
};

// The block that follows `chain` (or the first one), appended to it and answered.
inline records::Block next_block(std::vector<records::Block>& chain, const BlockSpec& spec) {
  records::Block block;
  block.body.coinbase.data = records::CoinbaseData{
      payout(spec.producer, spec.reward), amount("0.0"), spec.relay,
      payout(spec.relay, spec.relay_fee), payout(spec.producer, spec.validator_fee)};
  block.body.coinbase.size = spec.transactions.size();
  block.body.transactions = spec.transactions;
  block.header.number = static_cast<std::int64_t>(chain.size()) + 1;
  block.header.previous = chain.empty() ? "This Is The Genesis Block" : chain.back().header.hash;
  block.header.hash = records::block_hash(block.body);
  block.header.validator = p2p::PeerId::from_public_key(p2p::Keypair::generate().public_key());
  block.header.relay = block.header.validator;
  block.header.date = "2026-12-15T10:00:00+00:00";
  chain.push_back(block);
  return block;
}

// A block of `producer` through `relay` with the reward only.
inline records::Block next_block(std::vector<records::Block>& chain,
                                 const records::WalletAddress& producer,
                                 const records::WalletAddress& relay) {
  return next_block(
      chain, BlockSpec{producer, relay, "50.000000000000", "0.000000000000", "0.000000000000", {}});
}

}  // namespace devnet::testing
