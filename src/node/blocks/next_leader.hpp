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
// whose message announced `announced`: the node's own choice (select_next_leader over its
// "validators") when the announcement is out of turn by the node's count, else `announced`.
// Out of turn: the announced validator and the own choice are both in "validators" and have both
// made a block (`waiting` above 0, so the producer stored their blocks and knew them), and the
// announced one has waited less (a larger `waiting`; a producer that names itself has waited
// least of all). A producer that named out of turn at every turn would make, or hand out, every
// block. Any other difference is followed as it is: an announced validator the node does not
// hold, or an own choice that has made no block yet, may be a join one side has not registered
// yet; an own choice the producer no longer counts may be a departure the node has not heard of
// yet (the gossip handler takes the announced one's block once the node learns it). Reads the
// database; a choice that fails follows the announcement. Logging a refusal is the caller's.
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
