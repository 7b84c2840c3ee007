#include "src/node/blocks/chain_commands.hpp"

#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <iostream>

#include "platform/runtime/heap.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/validator_removal.hpp"
#include "src/node/blocks/leader_timer.hpp"
#include "src/node/blocks/next_leader.hpp"
#include "src/node/blocks/turn.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/mempool/mempool_task.hpp"
#include "src/node/relays/handshaking.hpp"
#include "src/node/relays/relay_top_up.hpp"
#include "src/node/sync/ledger_rebuild.hpp"
#include "src/store/transactions.hpp"

namespace node {
namespace {

// A local failure: logged as it is, then the process ends.
Flow fail(LoopState& state, const std::string& text) {
  base::write_log(text);
  state.in.exit_process(1);
  return Flow::kEnd;
}

bool enough_pending(const LoopState& state) {
  return state.cells->mempool.size() >= kMinBlockTransactions;
}

Awaitable<Flow> make_block(LoopState& state, const BlockSteps& steps) {
  const LoopCells& cells = *state.cells;
  const bool wanted = cells.turn->turn && !*cells.in_making_process && enough_pending(state);
  if (!wanted) {
    co_return Flow::kNext;
  }
  *state.cells->in_making_process = true;
  auto made = co_await steps.make_block(state, *state.sync);
  if (!made) {
    co_return fail(state, made.error());
  }
  *state.cells->in_making_process = false;
  co_return Flow::kNext;
}

Awaitable<Flow> leader_timeout(LoopState& state, const LeaderTimeout& timeout,
                               const BlockSteps& steps) {
  SyncState& sync = *state.sync;
  const LeaderRecord current = *state.cells->leader;
  // A time-out queued while a block was stored (the database slow, the loop busy) is about a
  // turn that is over, even when the same validator leads again.
  if (timeout.after != newest_hash(sync)) {
    base::write_log("Leader timeout dropped: a later block was stored");
    co_return Flow::kNext;
  }
  if (current.leader != timeout.leader || state.cells->now() < current.deadline) {
    base::write_log("Leader timeout dropped: not the current leader past its deadline");
    co_return Flow::kNext;
  }
  auto remove = [&, wait = database_wait(state.in)] {
    return wait.run([&] {
      return chain::remove_validator(timeout.leader, sync.announced_peers, state.in.db,
                                     *state.in.sink);
    });
  };
  if (auto removed = co_await state.in.offload.run(remove); !removed) {
    const std::string text = "Failed to delete validator: " + removed.error();
    std::cout << text << '\n';
    co_return fail(state, text);
  }
  if (timeout.leader == state.in.identity.local_peer) {
    co_return co_await start_over_departed(state);  // it missed its own turn
  }
  auto chosen = co_await node::choose_leader(state, newest_hash(sync), state.cells->mempool.size());
  if (!chosen) {
    co_return fail(state, "Failed to choose leader: " + chosen.error());
  }
  if (*chosen == state.in.identity.local_peer && enough_pending(state)) {
    auto made = co_await steps.make_block(state, sync);
    if (!made) {
      co_return fail(state, made.error());
    }
  }
  co_return Flow::kNext;
}

Awaitable<Flow> start_timer(LoopState& state) {
  if (!enough_pending(state)) {
    co_return Flow::kNext;
  }
  const SyncState& sync = *state.sync;
  const std::string newest = newest_hash(sync);
  auto executor = co_await boost::asio::this_coro::executor;
  node::start_leader_timer(*state.cells->leader, newest, state, executor);
  co_return Flow::kNext;
}

// Sends `transaction` to the mempool task (which checks it) unless the mempool holds it.
void to_mempool(LoopState& state, const records::Transaction& transaction) {
  if (state.cells->mempool.contains(transaction.hash)) {
    return;
  }
  if (auto sent = state.mempool.send(MempoolUpdate{transaction, "add", false}); !sent) {
    base::write_log("Failed to send transaction to mempool: " +
                    std::string(sent.error().message()));
  }
}

// Sends the transactions the last run returned, then the readable pending transactions of
// "transactions", to the mempool and deletes exactly those documents; unreadable ones stay, with
// a log line. False when the delete failed.
Awaitable<bool> reload_pending(LoopState& state) {
  for (const records::Transaction& transaction :
       std::exchange(state.in.returned_transactions, {})) {
    to_mempool(state, transaction);
  }
  auto read_pending = [&db = state.in.db] { return store::read_pending_transactions(db); };
  auto pending = co_await state.in.offload.run(read_pending);
  if (!pending) {
    co_return true;
  }
  for (const records::Transaction& transaction : pending->read) {
    to_mempool(state, transaction);
  }
  if (pending->unreadable > 0) {
    base::write_log("Kept " + std::to_string(pending->unreadable) +
                    " unreadable pending transactions: " + pending->first_refusal->message);
  }
  auto delete_read = [&db = state.in.db, &read = pending->read] {
    return store::delete_pending_transactions(db, read).has_value();
  };
  co_return co_await state.in.offload.run(delete_read);
}

Awaitable<Flow> syncing_blocks(LoopState& state, const SyncingBlocks& syncing,
                               const BlockSteps& steps) {
  SyncState& sync = *state.sync;
  base::EventSink& sink = *state.in.sink;
  // The handshake sync stored the reply's blocks and may have restored a dump over the chain:
  // what the run kept as its newest block is read again.
  auto reload = [wait = database_wait(state.in), db = state.in.db, &newest = sync.last_block] {
    return wait.run([&] { return chain::reload_newest(db, newest); });
  };
  if (auto reloaded = co_await state.in.offload.run(reload); !reloaded) {
    co_return fail(state, reloaded.error().text);
  }
  // The rebuild writes the kept form anew: no change queued before it may land after it.
  auto rebuild = [wait = database_wait(state.in), db = state.in.db,
                  own = state.in.identity.wallet_key, &newest = sync.last_block,
                  &kept = *state.kept] {
    kept.settle(wait.limit);
    auto ledger = rebuild_ledger(db, own, newest, wait, kAfterRestore);
    if (ledger) kept.resume();
    return ledger;
  };
  auto ledger = co_await state.in.offload.run(rebuild);
  if (!ledger) co_return fail(state, ledger.error());
  state.cells->ledger.replace(std::move(*ledger));
  base::write_log(std::string("res.is_alone: ") + (syncing.is_alone ? "true" : "false"));
  if (syncing.is_alone) {
    co_await send_sync_message(state, sync);
    node::emit_turn_on(*state.cells->turn, sink);
    state.cells->leader->timer_ready = true;
    if (state.timer_slot) {
      state.timer_slot->abort();
      state.timer_slot.reset();
    }
  } else {
    base::write_log("Not alone and turn off");
    node::emit_turn_off(*state.cells->turn, std::nullopt, sink);
  }
  if (!co_await reload_pending(state)) {
    co_return fail(state, "Failed to clear transactions collection");
  }
  if (state.cells->turn->turn) {
    base::write_log("It's our turn in response");
    sync.synced = true;
    auto made = co_await steps.make_block(state, sync);
    if (!made) {
      co_return fail(state, made.error());
    }
  } else {
    node::emit_turn_off(*state.cells->turn, std::nullopt, sink);
    // The held blocks came from anyone; the sync drops those that do not fit, and its failure
    // is the node's own.
    auto synced = co_await steps.sync_blocks(state, sync);
    if (!synced) {
      co_return fail(state, synced.error());
    }
    sync.synced = true;
    sync.sync_after_next_block = true;
  }
  sync.handshake_sent = true;
  // The join is over: the peak it held (the handshake reply, the blocks stored from it, the
  // restore) grew with the chain, and a run never needs that much again.
  runtime::release_freed_heap();
  co_await top_up_relays(state);
  co_return Flow::kNext;
}

}  // namespace

Awaitable<Flow> handle_chain_command(LoopState& state, NodeCommand command,
                                     const BlockSteps& steps) {
  if (std::holds_alternative<MakeBlock>(command)) {
    co_return co_await make_block(state, steps);
  }
  if (auto* timeout = std::get_if<LeaderTimeout>(&command)) {
    co_return co_await leader_timeout(state, *timeout, steps);
  }
  if (std::holds_alternative<StartLeaderTimer>(command)) {
    co_return co_await start_timer(state);
  }
  if (auto* syncing = std::get_if<SyncingBlocks>(&command)) {
    co_return co_await syncing_blocks(state, *syncing, steps);
  }
  co_return Flow::kNext;
}

}  // namespace node
