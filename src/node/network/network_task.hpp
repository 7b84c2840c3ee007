#pragma once
// The node's network task. It opens the chain store once and then runs cycles: wipe the
// database, build a fresh host (a new peer id every cycle) listening on every interface,
// probe the internet, fetch the relay list, dial a relay picked at random, delete the log file,
// and run the event loop. When the loop stops because the last relay could not be dialled
// ("dialing failed"), the relay refused the handshake ("Handshake failed") or the node's chain is
// not the relay's ("first block is not match", relays/chain_check.hpp), the reason's text is
// reported as `status` and starts the next cycle, which is handed the transactions the last one
// returned to the mempool; any other reason, the empty one included, is reported as `error` and
// ends the task.
//
// Restarts in a row are paused, the first by settings.restart_pause and each further one twice
// as long as the last, at most settings.restart_pause_max; a run that lasted at least that
// longest pause starts the count again. The pause comes after the restart's `status` and before
// the next cycle's first event, so the events keep their order.
//
// The seed phrase is handed to the operations that sign and nowhere else: no log line, event or
// URL carries it.

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "platform/p2p/gossipsub/config.hpp"
#include "platform/runtime/offload.hpp"
#include "src/base/event_sink.hpp"
#include "src/base/settings.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/identity.hpp"
#include "src/node/loop/loop_state.hpp"

namespace node {

struct NodeServices {
  std::shared_ptr<base::EventSink> sink;
  base::Settings settings;
  boost::asio::any_io_executor network;  // the host and the loop's tasks run here
  runtime::Offload offload;              // the blocking calls run here
  std::shared_ptr<const ChainOperations> operations;
  ExitProcess exit_process;
  p2p::gossipsub::Config gossip;  // the node's defaults; a test may shorten the heartbeat
};

// REQUIRES: runs on a strand (runtime::spawn gives each task one).
Awaitable<void> run_network(NodeServices services, SeedPhrase seed_phrase,
                            std::string wallet_address);

}  // namespace node
