#pragma once
// The operations of block making, validation, leadership and sync (and of the gossip handler,
// the chain commands and the mempool and outnode tasks) that the event loop calls at the points
// where its branches reach them. The loop is given one ChainOperations at its start: the node
// program's (NodeOperations, node_operations.hpp), or in a suite a double that overrides the
// operations it replaces (src/node/loop/testing/test_operations.hpp).
//
// Each operation gets the loop's values of the run (LoopState) and, where the loop holds
// SyncState at that point, that state. An operation that starts a task copies what the
// task needs (senders, the cells' shared pointer, the database handle) and starts it with
// LoopState::tasks, which ends it with the run: the task's own frame may outlive the LoopState by
// the moments its abort takes.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/channel.hpp"
#include "src/chain/block_validation.hpp"
#include "src/node/loop/channel_messages.hpp"
#include "src/node/loop/node_command.hpp"
#include "src/node/loop/sync_state.hpp"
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
  // A received block's rejection: the check it failed.
  std::optional<chain::Rejection::Check> failed_check;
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

class ChainOperations {
 public:
  virtual ~ChainOperations() = default;

  // Makes, signs and stores a block of `transactions`, the newest block of SyncState from then.
  virtual Awaitable<std::expected<records::Block, std::string>> generate_block(
      LoopState& state, SyncState& sync, std::vector<records::Transaction> transactions) const = 0;
  // Sets the producer's waiting counter, chooses the next leader and gossips the block.
  virtual Awaitable<std::expected<void, std::string>> publish_block(LoopState& state,
                                                                    records::Block block) const = 0;
  // Starts the handshake sync task, which ends by sending SyncingBlocks; not waited for.
  virtual void spawn_handshake_sync(LoopState& state, HandshakeSync reply) const = 0;
  // Handles one message on "Validators" with SyncState held.
  virtual Awaitable<std::expected<void, Fault>> handle_gossip_message(
      LoopState& state, SyncState& sync, GossipInput message) const = 0;
  // Carries out MakeBlock, SyncingBlocks, LeaderTimeout and StartLeaderTimer (SwarmDialing is
  // the loop's own); it reaches SyncState through LoopState.
  virtual Awaitable<Flow> handle_chain_command(LoopState& state, NodeCommand command) const = 0;
  // Start the readers of the mempool and outnode channels; they end when their channel ends.
  virtual void spawn_mempool_task(LoopState& state,
                                  runtime::Receiver<MempoolUpdate> updates) const = 0;
  virtual void spawn_outnode_task(LoopState& state,
                                  runtime::Receiver<records::Outnode> outnodes) const = 0;
};

}  // namespace node
