#pragma once
// The mempool task: the only reader of the mempool channel. It keeps the mempool map in step
// ("add" inserts by hash, every other action removes), shows the pending transactions after each
// change (once for a run of updates that were already queued together; mempool_showing.hpp),
// books the own wallet's spends, and after each triggering "add"
// that leaves at least 2 transactions pending decides whether to ask the loop for a block, for
// the leader timer or for a new election. Ends when every sender of the channel is gone.
//
// A new transaction is taken only when its `date` is a date text (chain::is_transaction_date)
// and it passes the transaction rule (src/chain/transaction_rule.hpp) against the run's ledger,
// its sender's pending transactions counting as spent; one that does not is logged with the
// rule's text (which ends with its hash) and asks nothing of the loop. Before a run of queued
// updates is applied, the store is asked which of their new hashes it holds (`note_stored`: the
// run's ledger keeps the older ones there); when it cannot tell (logged), they are checked
// against what the ledger holds itself: the mempool only holds them, and the block that takes
// one, made or received, asks the store again and is not made or taken unless it answers.
//
// The mempool holds at most `limit` transactions: an "add" of a new one beyond it is refused with
// the log line kMempoolFull followed by its hash, and asks nothing of the loop. Blocks that take
// transactions out make room again.
//
// An own spend is booked once per transaction hash: a transaction that leaves the mempool and
// comes back (the transactions of a block rejected at its coinbase are given back with "add"),
// or a late copy of its message, has been paid for already. While it is pending the mempool
// itself tells; the hash is remembered for kRecentWindow after it was booked and after it left
// with a "remove", the longest a copy of it can still come.
//
// Gossip gives no order between a transaction and the block that holds it: a block may be
// stored here before the transaction's own message arrives. A "remove" for a hash the mempool
// does not hold is that case, and the hash is remembered for kRecentWindow: its "add" when it
// comes is dropped. Added, it would stay pending for the node's life (no later block removes
// it), one more with every such race, and go into a block a second time.
//
// Both lists forget by time, not by count, so that what they hold follows the pace of the
// network, not the length of the chain: the node's memory levels off minutes into a run.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/runtime/channel.hpp"
#include "src/node/loop/cells.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/channel_messages.hpp"
#include "src/node/loop/mempool_showing.hpp"
#include "src/node/loop/node_command.hpp"

namespace node {

// The fewest pending transactions a block is made of.
inline constexpr std::size_t kMinBlockTransactions = 2;

// How long the task recognises a hash it was told of: a message crosses the gossip mesh in
// seconds, and five minutes is past even the gossip layer's own memory of a message (its
// duplicate window of 280 s), after which nothing in the network resends it.
inline constexpr std::chrono::minutes kRecentWindow{5};

// The most hashes each list holds whatever the pace (about a megabyte): a hundred full blocks.
inline constexpr std::size_t kTakenAheadKept = 10'000;

inline constexpr std::string_view kMempoolFull = "Mempool is full, transaction refused: ";

// What a triggering "add" asks of the loop, given one consistent picture of the cells: MakeBlock
// on the own turn with no block in the making (nothing while one is made), StartLeaderTimer off
// turn while `timer_ready` is set, LeaderTimeout for the recorded leader and the block its wait
// was started after once `now` is strictly past its deadline, nothing otherwise or below
// kMinBlockTransactions.
std::optional<NodeCommand> block_decision(const LeaderRecord& leader, const TurnState& turn,
                                          bool in_making, std::size_t mempool_size,
                                          std::chrono::steady_clock::time_point now);

struct MempoolTaskInputs {
  std::shared_ptr<MempoolShowing> shown;  // each change is shown through it
  std::shared_ptr<LoopCells> cells;
  records::WalletAddress wallet;  // the own wallet
  runtime::Sender<NodeCommand> commands;
  runtime::Sender<BalanceUpdate> balance;
  // A MakeBlock or StartLeaderTimer not sent ends the process, unless the run has ended: its
  // command channel closes with it, and a task of an ended run has no one left to ask.
  std::function<void(int code)> exit_process;
  std::stop_token run_ended;
  std::size_t limit;  // the most transactions the mempool holds
  // Notes in cells->ledger which of the hashes the stored chain holds (ledger_keeping.hpp's
  // note_kept_hashes, through the offload); false (logged) when the store could not be asked.
  // Empty: the ledger holds every stored hash itself.
  std::function<Awaitable<bool>(std::vector<std::string>)> note_stored = {};
};

Awaitable<void> mempool_task(MempoolTaskInputs inputs, runtime::Receiver<MempoolUpdate> updates);

}  // namespace node
