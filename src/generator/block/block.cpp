#include "src/generator/block/block.hpp"

#include <iostream>
#include <random>

#include "marrowvale_keypair/key_pair.hpp"
#include "src/generator/block/coinbase.hpp"
#include "src/generator/mod.hpp"
#include "src/records/chain_json.hpp"
#include "src/store/block_insert.hpp"
#include "src/store/collections.hpp"
#include "src/store/get_last_block.hpp"
#include "src/store/raw_queries.hpp"
#include "src/store/record_queries.hpp"

namespace generator {
namespace {

// The wallet that receives the relay share: a relay of "relay" picked at random, else the
// relay the node works through. Problems reading "relay" are not errors: they fall back.
std::expected<records::WalletAddress, std::string> relay_wallet(const mongo::Database& db,
                                                                const records::Relay& relay) {
  std::string wallet = relay.wallet;
  if (auto stored = store::find_relays(db, store::kRelay); stored && !stored->empty()) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, stored->size() - 1);
    wallet = (*stored)[pick(generator)].wallet;
  }
  auto key = keypair::parse_wallet_address(wallet);
  if (!key) return std::unexpected(std::string{errors::kRelayWallet});
  return records::WalletAddress{*key};
}

std::string header_merkel(const records::Coinbase& coinbase, bool has_transactions) {
  const records::CoinbaseData& payouts = coinbase.data;
  if (!has_transactions) return merkle_root({payouts.reward.hash, coinbase.merkel}).front();
  return merkle_root({payouts.reward.hash, payouts.relay_fee.hash, payouts.validator_fee.hash,
                      coinbase.merkel})
      .front();
}

}  // namespace

std::expected<records::Block, std::string> generate_block(
    std::vector<records::Transaction> transactions, const mongo::Database& db,
    const Producer& producer, const records::Relay& relay, const Clock& clock) {
  auto paid_relay = relay_wallet(db, relay);
  if (!paid_relay) return std::unexpected(paid_relay.error());
  if (!relay.peerid) return std::unexpected(std::string{errors::kRelayPeerId});

  const std::string date = block_date(clock());

  std::vector<records::Block> last_block;
  auto newest = store::get_last_block(db);
  if (!newest) return std::unexpected(newest.error().text);
  if (*newest) last_block.push_back(std::move(**newest));

  const bool has_transactions = !transactions.empty();
  auto coinbase =
      build_coinbase(producer.wallet, transactions, last_block, producer.phrase, date, *paid_relay);
  if (!coinbase) return std::unexpected(coinbase.error());

  records::Block block;
  block.body =
      records::Body{.coinbase = std::move(*coinbase), .transactions = std::move(transactions)};
  records::Header& header = block.header;
  header.hash = records::block_hash(block.body);
  header.merkel = header_merkel(block.body.coinbase, has_transactions);

  // A block stored since the first read decides the place in the chain; the reward stays the
  // one computed from the first read.
  auto again = store::newest_block_raw(db);
  if (!again) return std::unexpected(std::string{errors::kQueryLastBlock});
  if (*again) {
    last_block.clear();
    last_block.push_back(std::move(**again));
  }

  auto signature = keypair::sign_with_phrase(producer.phrase, crypto::bytes_of(header.hash));
  if (!last_block.empty()) {
    if (!signature) return std::unexpected(std::string{errors::kSignHeader});
    header.previous = last_block.front().header.hash;
    header.number = last_block.front().header.number + 1;
    header.date = date;
  } else {
    if (!signature) return std::unexpected(std::string{errors::kSignGenesisHeader});
    header.previous = kGenesisPrevious;
    header.number = 1;
    header.date = genesis_date(clock());
  }
  header.validator = producer.peer_id;
  header.relay = *relay.peerid;
  header.signature = records::Sign{.signatgure = {*signature}, .key = producer.wallet};

  if (auto stored = insert_block(block, db); !stored) return std::unexpected(stored.error());
  return block;
}

std::expected<void, std::string> insert_block(const records::Block& block,
                                              const mongo::Database& db) {
  if (!store::insert_block(db, block)) return std::unexpected(std::string{errors::kInsertBlock});
  std::cout << "Block inserted successfully" << std::endl;
  return {};
}

records::Block clone_block(const records::Block& block) {
  return block;
}

}  // namespace generator
