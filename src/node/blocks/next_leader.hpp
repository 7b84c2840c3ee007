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

// The leader to follow after another validator's `block` (stored, its producer's `waiting` set),
// whose message announced `announced`. A producer that names itself is followed only when the
// node's own choice (select_next_leader over its "validators") names it too, or names a validator
// that has made no block yet: one that joined so lately that the producer may not have
// registered it. Otherwise a validator has waited longer than the producer, and the node follows
// its own choice, with the log line "Next leader <announced> named by itself, following <own>"
// (a producer that named itself at every turn would make every block). Any other announcement
// is followed as it is: the producer may know of a departure or a join the node has not seen
// yet, and its choice is the one the other nodes follow. Reads the database only for a producer
// that names itself; a choice that fails follows the announcement.
Awaitable<records::PeerId> leader_to_follow(LoopState& state, const records::Block& block,
                                            const records::PeerId& announced);

// Emits status "Choosing leader...", selects the next leader after the newest block, whose
// header hash `newest_hash` is ("" without a block), through the offload
// (select_next_leader) and applies it. Answers the leader, or one of the selection's errors with
// nothing applied; for a choice that found no leader (kNoLeader) it also emits status
// kNoEligibleValidators.
Awaitable<std::expected<records::PeerId, std::string>> choose_leader(LoopState& state,
                                                                     std::string newest_hash,
                                                                     std::size_t mempool_count);

}  // namespace node
