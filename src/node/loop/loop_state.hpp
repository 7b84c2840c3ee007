#pragma once
// The values of one run of the event loop: what the network task lends it, what it makes at its
// start, and what it keeps for the run. Made by handle_events, lent to its branches and to the
// operations it calls; it ends with the run. The loop, its branches and the tasks it starts on
// its executor run on the loop's strand, one at a time: what is theirs alone takes no lock
// (cells.hpp has the map of what is shared and how).

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mongo/client.hpp"
#include "platform/p2p/host/host.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/offload.hpp"
#include "platform/runtime/strand_owned.hpp"
#include "platform/runtime/task.hpp"
#include "src/base/event_sink.hpp"
#include "src/base/settings.hpp"
#include "src/node/loop/cells.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/channel_messages.hpp"
#include "src/node/loop/connection_counts.hpp"
#include "src/node/loop/identity.hpp"
#include "src/node/loop/kept_writer.hpp"
#include "src/node/loop/mempool_showing.hpp"
#include "src/node/loop/node_command.hpp"
#include "src/node/loop/noted_peers.hpp"
#include "src/node/loop/run_tasks.hpp"
#include "src/node/loop/sync_state.hpp"
#include "src/node/peer/node_behaviour.hpp"
#include "src/records/network.hpp"

namespace node {

// Ends the process with the given code (src/base/process_exit.hpp); tests pass a recorder, and the
// loop ends its run after calling it.
using ExitProcess = std::function<void(int code)>;

// Why a run ended, as the network task acts on it; `text` is what the task reports.
struct StopReason {
  enum class Cause {
    kFinal,            // ends the network task, as does a run that left no reason
    kDialingFailed,    // the last relay could not be dialled: the next cycle starts
    kHandshakeFailed,  // the relay answered the handshake with "error": the next cycle starts
    kOffChain,  // the node's chain is not the relay's: the next cycle starts from the relay's
  };
  Cause cause = Cause::kFinal;
  std::string text;
  // kOffChain: the transactions of the node's own chain that the relay's does not hold, for the
  // next cycle's mempool.
  std::vector<records::Transaction> returned_transactions{};
};

// What the network task gives the loop, for one run. References must outlive the run.
struct LoopInputs {
  p2p::Host& host;
  NodeBehaviour& behaviour;
  std::shared_ptr<base::EventSink> sink;  // shared with the run's tasks
  mongo::Database db;
  runtime::Offload offload;
  const base::Settings& settings;
  const NodeIdentity& identity;
  StopReason& stop_reason;  // the loop leaves why it stopped here; the caller reads it after
  std::vector<std::string>& failed_relays;  // the loop appends the peers whose dial failed
  const ChainOperations& operations;
  ExitProcess exit_process;
  // What the last cycle left for this one's mempool (StopReason::returned_transactions); sent
  // once the start-up sync has loaded the pending transactions.
  std::vector<records::Transaction> returned_transactions{};
};

struct LoopState {
  LoopState(LoopInputs inputs, runtime::Sender<NodeCommand> command_sender,
            runtime::Sender<MempoolUpdate> mempool_sender,
            runtime::Sender<BalanceUpdate> balance_sender,
            runtime::Sender<records::Outnode> outnode_sender)
      : in(std::move(inputs)),
        commands(std::move(command_sender)),
        mempool(std::move(mempool_sender)),
        balance(std::move(balance_sender)),
        outnodes(std::move(outnode_sender)) {}
  LoopState(const LoopState&) = delete;
  LoopState& operator=(const LoopState&) = delete;

  LoopInputs in;

  // The loop's own senders, one per channel, kept for the run.
  runtime::Sender<NodeCommand> commands;
  runtime::Sender<MempoolUpdate> mempool;
  runtime::Sender<BalanceUpdate> balance;
  runtime::Sender<records::Outnode> outnodes;
  std::shared_ptr<LoopCells> cells = std::make_shared<LoopCells>();
  // The kept ledger's writes of the run (kept_writer.hpp); the run closes it before it returns,
  // so no write of this run lands after the next cycle wipes the database.
  std::shared_ptr<KeptWriter> kept = std::make_shared<KeptWriter>(in.db, database_wait(in));
  // Every `mempool` event of the run goes through it; the run binds it to its strand.
  std::shared_ptr<MempoolShowing> mempool_shown =
      std::make_shared<MempoolShowing>(in.sink, cells, in.settings.mempool_event_spacing);
  // This run's synchronisation state, the loop's own: its branches use it, and lend it to the
  // blocking work they await.
  runtime::StrandOwned<SyncState> sync{"SyncState", new_sync_state()};
  boost::asio::any_io_executor executor;  // the loop's own, for the tasks its operations start
  RunTasks tasks;                         // every task the run starts, ended with the run

  records::Relay current_relay;
  std::string relay_ip;
  std::optional<runtime::TaskHandle> timer_slot;  // the running leader timer, if any

  ConnectionCounts open_connections;
  NotedPeers noted_peers;
  // Puts `cause` and `text` in stop_reason, in place of what it held.
  void replace_stop_reason(StopReason::Cause cause, std::string_view text) {
    in.stop_reason.cause = cause;
    in.stop_reason.text.assign(text);
  }
};

}  // namespace node
