#pragma once
// The node's event loop for one cycle of the network task. At its start it makes the command,
// mempool, balance and outnode channels and the cells, starts the tasks that read the
// channels, reads the relay it is to use from "relay" and makes this run's SyncState. It then
// takes one input at a time, a host event or a node command (at random, with equal chances,
// when both are waiting, so neither holds the other back), and handles it to its end.
//
// It ends at a failed start or when a branch ends it, leaving the reason in `stop_reason`. On
// its way out it ends every task the run started (LoopState::tasks: the channel readers, the
// handshake sync, the leader timer, the gossip tasks) and waits for each, so nothing of the run
// acts after it returned; a send that fails because the run ended is no fault.
//
// Each kind of input has its branch (relays/connections.hpp, gossip/gossip_branch.hpp,
// requests/requests.hpp, requests/response.hpp, commands.hpp), which handles it to its end and
// answers whether the loop takes its next input or ends. The loop awaits each branch before it
// takes its next input, so no two branches overlap: SyncState and stop_reason need no lock.

#include "src/node/loop/loop_state.hpp"

namespace node {

struct RunSummary {
  bool reached_relay = false;  // the first relay connection of the run was recorded
};

// REQUIRES: runs on a strand (runtime::spawn gives each task one).
Awaitable<RunSummary> handle_events(LoopInputs inputs);

}  // namespace node
