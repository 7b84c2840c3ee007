#pragma once
// The operations of block making, validation, leadership and sync (and of the gossip handler,
// the chain commands and the mempool and outnode tasks) that the event loop calls at the points
// where its branches reach them. The loop is given one ChainOperations at its start, every
// operation given: the node program's (node_operations.hpp), or in a suite those with the steps
// it names replaced (src/node/testing/test_operations.hpp).
//
// Each operation gets the loop's values of the run (LoopState) and, where the loop holds
// SyncState at that point, the locked state. An operation that starts a task copies what the
// task needs (senders, the cells' shared pointer, the database handle) and starts it with
// LoopState::tasks, which ends it with the run: the task's own frame may outlive the LoopState by
// the moments its abort takes.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/channel.hpp"
#include "src/node/channel_messages.hpp"
#include "src/node/node_command.hpp"
#include "src/node/sync_state.hpp"
#include "src/records/block.hpp"
#include "src/records/messages.hpp"

namespace node {

struct LoopState;

template <class T>
using Awaitable = boost::asio::awaitable<T>;

// A failure of an operation, told by who caused it: a peer's message (the loop drops that
// message with a log line and goes on) or a local fault (the database, a closed channel), which
// ends the loop or the process as the branch says.
struct Fault {
  enum class Origin { kRemote, kLocal };
  Origin origin = Origin::kLocal;
  std::string text;
};

// Whether the loop takes its next input after a command or ends.
enum class Flow { kNext, kEnd };

struct HandshakeSync {
  std::vector<records::Block> blocks;  // the handshake reply's, in reply order
  bool is_alone = false;
};

// One message on "Validators": its data bytes and its author, when the message names one that
// reads as a peer id (unsigned messages name none).
struct GossipInput {
  std::vector<std::uint8_t> data;
  std::optional<records::PeerId> author;
};

struct ChainOperations {
  // Makes, signs and stores a block of `transactions`, the newest block of SyncState from then.
  std::function<Awaitable<std::expected<records::Block, std::string>>(
      LoopState&, SyncState&, std::vector<records::Transaction>)>
      generate_block;
  // Sets the producer's waiting counter, chooses the next leader and gossips the block.
  std::function<Awaitable<std::expected<void, std::string>>(LoopState&, records::Block)>
      publish_block;
  // Starts the handshake sync task, which ends by sending SyncingBlocks; not waited for.
  std::function<void(LoopState&, HandshakeSync)> spawn_handshake_sync;
  // Handles one message on "Validators" with SyncState held.
  std::function<Awaitable<std::expected<void, Fault>>(LoopState&, SyncState&, GossipInput)>
      handle_gossip_message;
  // Carries out MakeBlock, SyncingBlocks, LeaderTimeout and StartLeaderTimer (SwarmDialing is
  // the loop's own); it takes the locks the command needs through LoopState.
  std::function<Awaitable<Flow>(LoopState&, NodeCommand)> handle_chain_command;
  // Start the readers of the mempool and outnode channels; they end when their channel ends.
  std::function<void(LoopState&, runtime::Receiver<MempoolUpdate>)> spawn_mempool_task;
  std::function<void(LoopState&, runtime::Receiver<records::Outnode>)> spawn_outnode_task;
};

}  // namespace node
