#pragma once
// One headless node as a child process (the program `marrowvale-node`), with a working folder of
// its own for its log file, a database "mvtest_net_..." of its own and a wallet from a fixed seed
// phrase; for the network scenarios and the network benchmark alike (no test framework here).
//
// A node's events are read from its standard output (the program prints one a line) into a
// recording sink, each stamped on the steady clock of this process as its line is read, so a
// caller waits for a node's events as the node suites do. Every wait is bounded; nothing sleeps.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/base/testing/recording_sink.hpp"
#include "src/records/block.hpp"
#include "src/records/network.hpp"

namespace network_testing {

class DatabaseServer;

// A name no other test of the machine uses: `prefix` and random digits.
std::string unique_name(std::string_view prefix);

// Told what went wrong where no value can carry it (a node that would not end as asked).
using FaultReporter = std::function<void(const std::string&)>;

struct NodeSpec {
  std::string seed_phrase;
  std::string service_url;
  std::string database_name;
  std::filesystem::path folder;  // made by the node's start; its log file is there
  // How long one second of the node's timers lasts.
  std::chrono::milliseconds timer_second{50};
  // How long the node waits for each answer of the makers' service (the chain dump of a long
  // chain is made before its first byte); zero: the node's own default.
  std::chrono::milliseconds service_timeout{0};
  // How long the node waits for a database that does not answer (its own default: 30 s).
  std::chrono::milliseconds db_outage_limit{30'000};
  // The node's database server; empty: the suites' (store::database_uri()).
  std::string database_uri{};
  FaultReporter report_fault{};
  // Whether its `mempool` events are recorded: each carries the whole mempool, so under a heavy
  // load they would hold gigabytes; the benchmark reads none of them.
  bool record_mempool = true;
  // The shortest time between two of its `mempool` events; none: the node's own default.
  std::optional<std::chrono::milliseconds> mempool_event_spacing{};
  // A server of the node's own, started before it and ended after it (its database on it, in
  // place of `database_uri`); none: the node shares one.
  std::shared_ptr<DatabaseServer> own_server{};
};

// One node program. The destructor ends it (SIGKILL when it does not end on SIGTERM, which it
// reports) and drops its database.
class NodeProcess {
 public:
  // The started program, or why it could not be started.
  static std::expected<std::unique_ptr<NodeProcess>, std::string> start(NodeSpec spec);
  ~NodeProcess();
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  // Ends the program at once, as a machine that goes away.
  void kill();
  // Asks it to end (SIGTERM) and waits, at most `limit`, then kills it; a paused program is
  // resumed for it.
  void stop(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Stops the program where it is (SIGSTOP), as a machine that hangs: it reads nothing, writes
  // nothing and its timers run on, until resume() (SIGCONT).
  void pause();
  void resume();
  // True once the program ended (its output closed).
  bool ended() const;
  // The exit status once it has ended.
  std::optional<int> exit_status();
  // Once it has ended: its folder, its exit status, its last `error` event and the last line of
  // its standard error, as one text; empty while it runs.
  std::string end_reason();
  // Its process id (for reading /proc), until it has ended.
  int pid() const { return pid_; }

  const base::testing::RecordingSink& events() const { return *sink_; }
  // The peer id the node announced (event `peerid`), waiting at most `limit` for it.
  std::string peer_id(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  const std::string& wallet() const { return wallet_; }
  const NodeSpec& spec() const { return spec_; }
  // The server its database is on.
  std::string database_uri() const;
  // The node's "Blocks", oldest first (by number), as stored now.
  std::vector<records::Block> blocks() const;
  std::vector<records::Validator> validators() const;
  std::string log_text() const;
  // Waits until the log file holds `text`, at most `limit`, or until the node has ended (the
  // node writes no event for what it only logs, such as a refused peer message).
  bool wait_for_log(std::string_view text, std::chrono::milliseconds limit) const;
  // The node's standard error (its library failures, sanitizer reports).
  std::string error_text() const;

 private:
  explicit NodeProcess(NodeSpec spec);
  void read_output(int fd);

  NodeSpec spec_;
  std::string wallet_;
  int pid_ = -1;
  std::optional<int> status_;
  std::shared_ptr<base::testing::RecordingSink> sink_ =
      std::make_shared<base::testing::RecordingSink>();
  std::thread reader_;
};

// The highest block number `node` has announced (event `block`); 0 before any.
std::int64_t newest_block(const NodeProcess& node);

}  // namespace network_testing
