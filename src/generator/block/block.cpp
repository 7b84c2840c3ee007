#include "src/generator/block/block.hpp"

#include <iostream>
#include <random>

#include "marrowvale_keypair/key_pair.hpp"
#include "src/generator/block/coinbase.hpp"
#include "src/store/block_insert.hpp"
#include "src/store/collections.hpp"
#include "src/store/get_last_block.hpp"
#include "src/store/raw_queries.hpp"
#include "src/store/record_queries.hpp"

namespace generator {
namespace {

// The wallet that receives the relay share: a relay of "relay" picked at random among those
// that read and whose wallet is an address, else the relay the node works through. A stored
// document the node cannot read or pay is no reason to make no block: it is passed over.
std::expected<records::WalletAddress, std::string> relay_wallet(const mongo::Database& db,
                                                                const records::Relay& relay) {
  std::vector<records::WalletAddress> payable;
  for (const records::Relay& stored : store::readable_relays(db, store::kRelay)) {
    if (auto key = keypair::parse_wallet_address(stored.wallet)) {
      payable.push_back(records::WalletAddress{*key});
    }
  }
  if (!payable.empty()) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, payable.size() - 1);
    return payable[pick(generator)];
  }
  auto key = keypair::parse_wallet_address(relay.wallet);
  if (!key) return std::unexpected(std::string{errors::kRelayWallet});
  return records::WalletAddress{*key};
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

  auto coinbase =
      build_coinbase(producer.wallet, transactions, last_block, producer.phrase, date, *paid_relay);
  if (!coinbase) return std::unexpected(coinbase.error());

  records::Body body{.coinbase = std::move(*coinbase), .transactions = std::move(transactions)};

  // A block stored since the first read decides the place in the chain; the reward stays the
  // one computed from the first read.
  auto again = store::newest_block_raw(db);
  if (!again) return std::unexpected(std::string{errors::kQueryLastBlock});
  if (*again) {
    last_block.clear();
    last_block.push_back(std::move(**again));
  }
  auto header = make_header(body, last_block, producer, *relay.peerid, date, clock);
  if (!header) return std::unexpected(header.error());

  records::Block block{.header = std::move(*header), .body = std::move(body)};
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
