#pragma once
// Applying the next leader on this node, and choosing it after a block or a silent leader.
//
// After apply_next_leader the node is in one of three states:
//   its own turn         turn on, timer_ready set, no timer, MakeBlock queued;
//   watching the leader  turn off, a timer running, timer_ready clear;
//   waiting for work     turn off, timer_ready set, no timer: the mempool task asks for the
//                        timer (StartLeaderTimer) once 2 transactions are pending.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "src/node/loop/loop_state.hpp"

namespace node {

// The node's "2 pending transactions" rule for starting the timer at once.
inline constexpr std::size_t kMinMempoolForTimer = 2;

// Records `next` in the "leader" cell and emits `leader`; turns the node's turn on or off with
// its events; then, for the
// own node, drops the running timer and sends MakeBlock (a closed command channel ends the
// process with exit code 1), and for another node starts the leader timer when at least
// kMinMempoolForTimer transactions are pending, else leaves it to StartLeaderTimer. Never waits.
void apply_next_leader(LoopState& state, const records::PeerId& next,
                       std::string_view last_block_hash, std::size_t mempool_count,
                       const boost::asio::any_io_executor& executor);

// Emits status "Choosing leader...", selects the next leader after the newest block, whose
// header hash `newest_hash` is ("" without a block), through the offload
// (select_next_leader) and applies it. Answers the leader, or one of the selection's errors with
// nothing applied; for a choice that found no leader (kNoLeader) it also emits status
// kNoEligibleValidators.
Awaitable<std::expected<records::PeerId, std::string>> choose_leader(LoopState& state,
                                                                     std::string newest_hash,
                                                                     std::size_t mempool_count);

}  // namespace node
