/*
 * Makes a block and keeps the in-memory newest block in step with the database. generate_block
 * runs sign_block, which picks the payee, reads the date, builds the coinbase and then the header
 * over the finished body, and hands the result to store_block. Signing sees `newest` as const; the
 * list changes in store_block after the database has the block, or in reload_newest after a
 * successful read.
 */
#include "src/chain/block_making.hpp"

#include <iostream>
#include <random>

#include "src/chain/coinbase.hpp"
#include "src/store/blocks.hpp"
#include "src/store/relays.hpp"
#include "src/wallet/key_pair.hpp"

namespace chain {
namespace {

// The wallet that receives the relay share: a relay of "relay" picked at random among those
// that read and whose wallet is an address, else the relay the node works through. A stored
// document the node cannot read or pay is no reason to make no block: it is passed over.
std::expected<records::WalletAddress, std::string> relay_wallet(const mongo::Database& db,
                                                                const records::Relay& relay) {
  std::vector<records::WalletAddress> payable;
  for (const records::Relay& stored : store::readable_relays(db, store::RelayList::kInUse)) {
    if (auto key = wallet::parse_wallet_address(stored.wallet)) {
      payable.push_back(records::WalletAddress{*key});
    }
  }
  if (!payable.empty()) {
    // One generator for each thread, seeded at its first use, so concurrent calls share no random
    // state and need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    // Both bounds are inclusive: three payable relays give 0 to 2. On an empty list the
    // subtraction would wrap around, which the test above rules out.
    std::uniform_int_distribution<std::size_t> pick(0, payable.size() - 1);
    return payable[pick(generator)];
  }
  auto key = wallet::parse_wallet_address(relay.wallet);
  if (!key) return std::unexpected(std::string{errors::kRelayWallet});
  return records::WalletAddress{*key};
}

}  // namespace

std::expected<records::Block, std::string> sign_block(
    std::vector<records::Transaction> transactions, const std::vector<records::Block>& newest,
    const mongo::Database& db, const Producer& producer, const records::Relay& relay,
    const Clock& clock, const StoredHash& stored) {
  auto paid_relay = relay_wallet(db, relay);
  if (!paid_relay) return std::unexpected(paid_relay.error());
  // Tested before any payout is built, and it makes the dereference of `relay.peerid` below valid.
  if (!relay.peerid) return std::unexpected(std::string{errors::kRelayPeerId});

  const std::string date = block_date(clock());

  // The coinbase reads `transactions`, so this call has to come before the list is moved into the
  // body.
  auto coinbase = build_coinbase(producer.wallet, transactions, newest, producer.phrase, date,
                                 *paid_relay, stored);
  if (!coinbase) return std::unexpected(coinbase.error());

  records::Body body{.coinbase = std::move(*coinbase), .transactions = std::move(transactions)};
  // The header hashes the body in place; the body is moved into the block after that.
  auto header = make_header(body, newest, producer, *relay.peerid, date, clock);
  if (!header) return std::unexpected(header.error());

  return records::Block{.header = std::move(*header), .body = std::move(body)};
}

std::expected<records::Block, std::string> generate_block(
    std::vector<records::Transaction> transactions, std::vector<records::Block>& newest,
    const mongo::Database& db, const Producer& producer, const records::Relay& relay,
    const Clock& clock, const StoredHash& stored) {
  auto block = sign_block(std::move(transactions), newest, db, producer, relay, clock, stored);
  if (!block) return block;
  if (auto kept = store_block(*block, db, newest); !kept) {
    return std::unexpected(kept.error());
  }
  return block;
}

std::expected<void, store::Error> reload_newest(const mongo::Database& db,
                                                std::vector<records::Block>& newest) {
  // Two layers: the outer one is empty when the read failed, the inner one when no block is
  // stored. The failure returns before `newest` is cleared, so the old block survives it.
  auto stored = store::newest_block(db);
  if (!stored) return std::unexpected(std::move(stored.error()));
  newest.clear();
  if (*stored) newest.push_back(std::move(**stored));
  return {};
}

std::expected<void, std::string> store_block(const records::Block& block, const mongo::Database& db,
                                             std::vector<records::Block>& newest) {
  auto held = store::holds_block(db, block.header.hash);
  if (!held) return std::unexpected(std::string{errors::kInsertBlock});
  if (!*held) {
    auto inserted = store::insert_block(db, block);
    // Refused as a duplicate, it is there: an insert that raced this one stored it.
    if (!inserted && inserted.error().kind != store::ErrorKind::kDuplicate) {
      return std::unexpected(std::string{errors::kInsertBlock});
    }
    // Printed just when this call did the insert, not when the block was already there.
    if (inserted) std::cout << "Block inserted successfully" << std::endl;
  }
  // Reached when the block was held, inserted or refused as a duplicate. A failure has returned
  // earlier, so the list does not get ahead of the database.
  newest.assign(1, block);
  return {};
}

// Unlike store_block, this reports a duplicate as a failure and leaves the in-memory newest block
// to the caller.
std::expected<void, std::string> insert_block(const records::Block& block,
                                              const mongo::Database& db) {
  if (!store::insert_block(db, block)) return std::unexpected(std::string{errors::kInsertBlock});
  std::cout << "Block inserted successfully" << std::endl;
  return {};
}

records::Block clone_block(const records::Block& block) {
  return block;
}

}  // namespace chain
