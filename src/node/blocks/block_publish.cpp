#include "src/node/blocks/block_publish.hpp"

#include "platform/p2p/gossipsub/config.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_reward.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/chain/waiting.hpp"
#include "src/node/blocks/block_processing.hpp"
#include "src/node/blocks/heap_release.hpp"
#include "src/node/blocks/next_leader.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/ledger_keeping.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/peer/node_behaviour.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/message_json.hpp"

namespace node {

std::size_t block_transaction_room() {
  static const std::size_t limit = p2p::gossipsub::Config{}.max_transmit_size;
  return limit > kBlockMessageFrame ? limit - kBlockMessageFrame : 0;
}

std::vector<records::Transaction> take_block_transactions(LoopCells& cells) {
  std::vector<records::Transaction> taken;
  std::size_t room = block_transaction_room();
  std::string text;
  cells.mempool.for_each([&](const std::string&, const records::Transaction& pending) {
    if (taken.size() >= chain::kMaxBlockTransactions || room == 0) return;
    text.clear();
    records::encode_transaction(text, pending);
    // And the comma before it: what the transaction adds to the block's message.
    if (text.size() + 1 > room) {
      room = 0;  // the mempool's order is kept: nothing after it is taken either
      return;
    }
    room -= text.size() + 1;
    taken.push_back(pending);
  });
  // Removed after the walk, which holds the shards for reading; what arrived meanwhile stays.
  for (const records::Transaction& transaction : taken) cells.mempool.remove(transaction.hash);
  return taken;
}

namespace {

// The transactions a block may hold, in their order: those that pass the transaction rule given
// the ones before them. The others are left out with a log line; they have left the mempool
// already, so none stays pending there.
std::vector<records::Transaction> passing(const SharedLedger& ledger,
                                          std::vector<records::Transaction> transactions) {
  const std::vector<std::size_t> kept = ledger.read([&](const chain::Ledger& stored) {
    return chain::passing_transactions(transactions, stored);
  });
  std::vector<records::Transaction> block;
  block.reserve(kept.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    if (next < kept.size() && kept[next] == i) {
      block.push_back(std::move(transactions[i]));
      ++next;
    } else {
      base::write_log("Transaction left out of the block: " + transactions[i].hash);
    }
  }
  return block;
}

}  // namespace

Awaitable<std::expected<records::Block, std::string>> generate_own_block(
    LoopState& state, SyncState& sync, std::vector<records::Transaction> transactions) {
  const NodeIdentity& identity = state.in.identity;
  // The ledger holds the hashes of the blocks it applied; the store is asked for older ones.
  auto look_up = [wait = database_wait(state.in), db = state.in.db, &ledger = state.cells->ledger,
                  &transactions] {
    std::vector<std::string_view> hashes;
    for (const records::Transaction& transaction : transactions) hashes.push_back(transaction.hash);
    return note_kept_hashes(wait, db, ledger, hashes);
  };
  if (auto noted = co_await state.in.offload.run(look_up); !noted) {
    co_return std::unexpected(std::move(noted.error()));
  }
  transactions = passing(state.cells->ledger, std::move(transactions));
  // Named before it is awaited: g++ 12 destroys a capturing closure inside co_await twice.
  auto sign = [db = state.in.db, transactions = std::move(transactions),
               producer = chain::Producer{identity.wallet_key, identity.local_peer,
                                          identity.seed_phrase.reveal()},
               relay = state.current_relay, &newest = sync.last_block,
               cells = state.cells]() mutable {
    const chain::StoredHash stored = [&cells](std::string_view hash) {
      return cells->ledger.read([&](const chain::Ledger& ledger) { return ledger.holds(hash); });
    };
    return chain::sign_block(std::move(transactions), newest, db, producer, relay,
                             chain::system_clock(), stored);
  };
  auto block = co_await state.in.offload.run(sign);
  if (!block) co_return block;
  if (!state.cells->ledger.read([&](const chain::Ledger& ledger) { return ledger.fits(*block); })) {
    co_return std::unexpected(std::string{errors::kBlockOutOfRange});
  }
  // The block is signed once: a store that waited for the database stores this block, never a
  // second one of the same number.
  auto store = [wait = database_wait(state.in), db = state.in.db, &ledger = state.cells->ledger,
                &kept = *state.kept, &block = *block, &newest = sync.last_block] {
    return store_and_book(wait, db, ledger, kept, block, newest);
  };
  if (auto stored = co_await state.in.offload.run(store); !stored) {
    co_return std::unexpected(std::move(stored.error()));
  }
  co_return block;
}

Awaitable<std::expected<void, std::string>> publish_block(LoopState& state, records::Block block) {
  // Calls are named before they are awaited: g++ 12 destroys a capturing closure that stands
  // inside a co_await expression twice.
  auto count_block = [wait = database_wait(state.in), db = state.in.db,
                      producer = block.header.validator, number = block.header.number] {
    return wait.run([&] { return chain::update_waiting(db, producer, number); });
  };
  if (auto waiting = co_await state.in.offload.run(count_block); !waiting) {
    co_return waiting;
  }
  // The block was stored just now: it is the newest.
  auto leader = co_await choose_leader(state, block.header.hash, state.cells->mempool.size());
  if (!leader) co_return std::unexpected(leader.error());

  const std::int64_t number = block.header.number;
  std::string json = records::encode_gossip_message(records::GossipMessage{
      records::BlockMessage{.block = std::move(block), .next_leader = *leader}});
  auto& gossip = *state.in.behaviour.gossipsub;
  std::vector<std::uint8_t> data(json.begin(), json.end());
  // Captures by reference only: the closure stands in a co_await expression (see above).
  auto publish = [&gossip, &data] { return gossip.publish(std::string{kValidatorsTopic}, data); };
  auto published = co_await state.in.host.call(publish);
  if (!published) {
    node::console_line(published.error().text);
    co_return std::unexpected(std::string{errors::kPublishBlock});
  }
  state.in.sink->emit_text("block", std::to_string(number));
  state.mempool_shown->changed();
  state.in.sink->emit_text("status", "Block Received");
  co_return std::expected<void, std::string>{};
}

Awaitable<std::expected<void, std::string>> make_block(LoopState& state, SyncState& sync) {
  std::vector<records::Transaction> taken = take_block_transactions(*state.cells);
  auto block = co_await generate_own_block(state, sync, std::move(taken));
  if (!block) co_return std::unexpected(block.error());

  records::Block copy = chain::clone_block(*block);
  if (auto published = co_await publish_block(state, std::move(copy)); !published) {
    co_return published;
  }

  const records::CoinbaseData& payouts = block->body.coinbase.data;
  if (auto earned = decimal::add(payouts.reward.data.value, payouts.validator_fee.data.value)) {
    const records::Amount credit = decimal::rescale(*earned, chain::kAmountScale);
    if (!state.balance.send(BalanceUpdate{"add", credit})) {
      base::write_log("Error sending balance update: channel closed");
    }
  }
  // A transfer to the node in its own block is the node's as much as one in another's.
  credit_incoming_transfers(state, *block);
  node::console_line("last block generated by ourself: " + std::to_string(block->header.number));
  node::tend_heap_after_block(block->header.number);
  co_return std::expected<void, std::string>{};
}

}  // namespace node
