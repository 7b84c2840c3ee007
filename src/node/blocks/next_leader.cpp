/*
 * Decides who leads after a block or a silent leader, and moves the node into the state that goes
 * with it. Both coroutines hand their database reads to the offload and resume with the result.
 * choose_leader then passes its choice to apply_next_leader, which changes the cells, the turn and
 * the timer without waiting. leader_to_follow only answers a peer and changes no cell, so applying
 * that peer is a separate step.
 */
#include "src/node/blocks/next_leader.hpp"

#include <boost/asio/this_coro.hpp>

#include "src/base/write_log.hpp"
#include "src/chain/leader_choice.hpp"
#include "src/node/blocks/leader_timer.hpp"
#include "src/node/blocks/turn.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/store/validators.hpp"

namespace node {
namespace {

// Leaves the slot empty and accepts one that already is, so callers need not know whether a timer
// runs.
void drop_timer(LoopState& state) {
  if (state.timer_slot) state.timer_slot->abort();
  state.timer_slot.reset();
}

}  // namespace

void apply_next_leader(LoopState& state, const records::PeerId& next,
                       std::string_view last_block_hash, std::size_t mempool_count,
                       const boost::asio::any_io_executor& executor) {
  base::EventSink& sink = *state.in.sink;
  const bool own_turn = next == state.in.identity.local_peer;
  LeaderRecord& record = *state.cells->leader;
  TurnState& turn = *state.cells->turn;
  // Set before the timer branch, because start_leader_timer takes the leader to watch from this
  // record.
  record.leader = next;
  sink.emit_text("leader", next.to_text());
  if (!own_turn) {
    node::emit_turn_off(turn, std::nullopt, sink);
    if (mempool_count >= kMinMempoolForTimer) {
      // No drop_timer here: start_leader_timer aborts the old timer itself.
      start_leader_timer(record, last_block_hash, state, executor);
    } else {
      record.timer_ready = true;
      // A timer left running would still send LeaderTimeout for the earlier leader.
      drop_timer(state);
    }
    return;
  }
  node::emit_turn_on(turn, sink);
  record.timer_ready = true;
  drop_timer(state);
  // Whatever the mempool holds: the loop itself checks for 2 transactions when it takes MakeBlock.
  if (auto sent = state.commands.send(MakeBlock{}); !sent) {
    base::write_log(std::string{"Error sending command: "} +
                    std::string{sent.error().description()});
    state.in.exit_process(1);
  }
}

Awaitable<records::PeerId> leader_to_follow(LoopState& state, const records::Block& block,
                                            const records::PeerId& announced) {
  // Named before it is awaited: g++ 12 destroys a capturing closure inside co_await twice.
  auto own_choice = [wait = database_wait(state.in), db = state.in.db,
                     own = state.in.identity.local_peer, newest = block.header.hash,
                     announced]() -> std::optional<records::PeerId> {
    auto choice = wait.run([&] { return chain::select_next_leader(db, own, newest); });
    // A failed selection and an agreeing one both end here, before the two counter lookups.
    if (!choice || choice->leader == announced) return std::nullopt;
    // The counter of a validator "validators" holds; none for one it does not hold.
    auto waiting_of = [&](const records::PeerId& peer) -> std::optional<std::int64_t> {
      auto found = wait.run([&] { return store::validators_with_peer(db, peer); });
      if (!found || found->empty()) return std::nullopt;
      return found->front().waiting;
    };
    // The counter of the node's own choice, which need not be this node.
    const std::optional<std::int64_t> own_waiting = waiting_of(choice->leader);
    if (!own_waiting || *own_waiting <= 0) return std::nullopt;
    const std::optional<std::int64_t> announced_waiting = waiting_of(announced);
    // With 1 for the own choice and 2 for the announced peer, the own choice wins; with 2 and 2,
    // or 1 and 0, the announcement stands.
    if (!announced_waiting || *announced_waiting <= *own_waiting) return std::nullopt;
    return choice->leader;
  };
  const std::optional<records::PeerId> chosen = co_await state.in.offload.run(own_choice);
  co_return chosen.value_or(announced);
}

Awaitable<std::expected<records::PeerId, std::string>> choose_leader(LoopState& state,
                                                                     std::string newest_hash,
                                                                     std::size_t mempool_count) {
  state.in.sink->emit_text("status", "Choosing leader...");
  // Named before it is awaited: g++ 12 destroys a capturing closure inside co_await twice.
  auto select = [wait = database_wait(state.in), db = state.in.db,
                 own = state.in.identity.local_peer, newest = std::move(newest_hash)] {
    return wait.run([&] { return chain::select_next_leader(db, own, newest); });
  };
  auto choice = co_await state.in.offload.run(select);
  if (!choice) {
    if (choice.error().kind == chain::ChoiceFailure::Kind::kNoLeader) {
      state.in.sink->emit_text("status", std::string{chain::kNoEligibleValidators});
    }
    // Returns before anything is applied, so the leader record, turn and timer stay as they were.
    co_return std::unexpected(std::string{choice.error().text()});
  }
  const auto executor = co_await boost::asio::this_coro::executor;
  // Uses the hash the selection answered with, since `newest_hash` was moved into the closure.
  apply_next_leader(state, choice->leader, choice->last_block_hash, mempool_count, executor);
  co_return choice->leader;
}

}  // namespace node
