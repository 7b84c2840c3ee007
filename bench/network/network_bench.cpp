// The whole network on one machine: headless node programs (`marrowvale-node`, each with its
// own database server, its own wallet and its own folder) on a devnet of relays on loopback,
// under a transaction load, for a number of blocks. The harness is the network scenarios' own
// (tests/network: mv_network_harness). Settings (environment):
//   MARROWVALE_BENCH_NODES            nodes, each with a wallet of its own (default 20)
//   MARROWVALE_BENCH_RELAYS           relays of the devnet (default 3)
//   MARROWVALE_BENCH_BLOCKS           blocks of the measured window (default 1000)
//   MARROWVALE_BENCH_TX_PER_S         the load offered (default 5); a list of rates ("40,200,800")
//                                     offers them one after another, each for an equal share of
//                                     the window's tenths
//   MARROWVALE_BENCH_SENDERS          submissions in flight at once (default 8)
//   MARROWVALE_BENCH_RELAY_SUBMIT     1: the senders hand each transaction to the devnet's
//                                     submitting relay, which publishes it unchecked, instead of
//                                     posting it to the web service, which checks one at a time
//                                     and so bounds what reaches the network
//   MARROWVALE_BENCH_SHARED_DATABASE  1: every node's database on the one development database
//                                     (scripts/with-devdb) instead of a server of its own each,
//                                     for a machine that cannot run one per node
//   MARROWVALE_BENCH_SETTLE_S         how long after the load starts the heap's slope is taken
//                                     from (default 300: the gossip layer's duplicate window of
//                                     280 s and the node's 5-minute lists are full by then)
//   MARROWVALE_BENCH_MEMPOOL_EVENT_MS the shortest time between two `mempool` events of a node
//                                     (default: the node's own, MARROWVALE_MEMPOOL_EVENT_MS); 0
//                                     shows the node's every change, as a page would be shown
//   MARROWVALE_BENCH_TIMER_SECOND_MS  one second of the nodes' timers (default 250 ms per timer
//                                     second, a leader's wait of 7.5 to 14.75 s, as the
//                                     scenarios')
//
// The start: node 1 makes the first block, then the others join one at a time (the harness's
// join: a node counts once its relay has its announcement, within LocalNetwork::kWait). Each
// join is printed with its phases, read from the joining node's own events: start-up to the
// handshake, the handshake to the dump's download, the download, the extraction, the restore,
// the start-up sync (to its `turn`), and the wait for the next block, after which the node
// announces itself. Each node's database server starts before the node and ends after it.
//
// The load: sender threads submit signed transactions through the devnet's web service as the
// wallet does, together at the rate offered (one sender's round trip bounds what one reaches),
// each to the wallet of the next node in turn, each from the node wallet with the most coins the
// chain paid it among the wallets of its sender's source (the harness's TransactionSource; the
// wallets are dealt out among up to one source per sender, which sign at once); nodes make a
// block whenever the leader holds 2 or more.
//
// How it is measured: one monotonic clock, this process's steady clock. Each node's printed
// events are read by a thread of the harness as their lines arrive on the node's pipe and stamped
// on that clock before anything else is done with them. The window starts once every node
// joined and the load starts; it ends when every node has printed `block` for the window's last
// block. A node that ends ends the run at once, with its reason.
//   - blocks per minute: the window's blocks over its length, and each tenth's blocks over that
//     tenth's length (the first tenth against the last shows whether the cycle grows with the
//     chain);
//   - propagation of a block: from its producer's `block` event (printed right after its gossip
//     publish call returned) to the `block` event of the last other node that stored it; p50 and
//     p99 over the window's blocks;
//   - transactions accepted per second: the sent transactions that are in the window's blocks
//     held by every node, over the window's length; beside the load offered (sent per second);
//     for each rate of a list, the same over its tenths, and the first rate whose accepted share
//     falls below kFollowing of what was sent: where the network stops keeping up (and, apart,
//     where the senders sent less than kFollowing of the rate: their own bound);
//   - CPU time (utime + stime of /proc/<pid>/stat) and resident memory (VmRSS of
//     /proc/<pid>/status) of each node at the window's start, at each tenth of it (the smallest,
//     median and largest over the nodes, with the anonymous part, RssAnon) and at its end; the
//     database servers' CPU beside it;
//   - the heap each node holds (its log's "Heap in use" line, every node::kHeapReportBlocks
//     blocks: what it holds, not what its heap keeps freed, which RSS counts too) at each tenth,
//     and its growth per 1,000 transactions stored from the first report MARROWVALE_BENCH_SETTLE_S
//     after the load started to the last one, beside what the node documents those blocks cost
//     it: the ledger's stored hashes (kLedgerBytesPerHash for each transaction and each of a
//     block's kPayoutsPerBlock payouts) and the handled-block list (kHandledBlockBytes a block);
//   - forks, which must be 0: a block number or a `previous` held with two hashes across the
//     nodes, and the chain checks of the scenarios (every chain whole, every node the same
//     chain); missed turns, which must be 0: leaders timed out (a `... left` status on any node)
//     and blocks made out of the waiting rule's turn; restarts, which must be 0 in an undisturbed
//     run: the nodes that started over from the relay's chain, having found their chain was not
//     the relay's or themselves recorded as departed (a `status` "first block is not match" or
//     "recorded as departed: starting over", node::texts::is_start_over).
// Needs the development database (scripts/with-devdb: the devnet's chain dump is made there) and
// build/bin/devdb. One run: minutes of work.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/node/blocks/heap_release.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "tests/network/chain_checks.hpp"
#include "tests/network/database_server.hpp"
#include "tests/network/local_network.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using network_testing::LocalNetwork;
using network_testing::NodeProcess;

long setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 ? value : fallback;
}

// The nodes' spacing of `mempool` events when MARROWVALE_BENCH_MEMPOOL_EVENT_MS names one, 0
// included; none: the node's default.
std::optional<std::chrono::milliseconds> mempool_event_setting() {
  const char* text = std::getenv("MARROWVALE_BENCH_MEMPOOL_EVENT_MS");
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  return std::chrono::milliseconds(std::strtol(text, nullptr, 10));
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// One node's CPU seconds so far and resident memory, from /proc: all of it (VmRSS), and its
// anonymous part (RssAnon), what the node itself allocates. The rest is the program's and its
// libraries' pages, which come and go with the machine's page cache, so on a shared machine
// VmRSS moves by a megabyte or more with no change in the node.
struct Usage {
  double cpu_s = 0;
  long rss_kb = 0;
  long anon_kb = 0;
};

Usage usage_of(int pid) {
  Usage usage;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // Fields after the command name (which may hold spaces) start at field 3, the state.
  if (const auto close = line.rfind(')'); close != std::string::npos) {
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
    if (field.size() > 12) {
      const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
      usage.cpu_s = (std::stod(field[11]) + std::stod(field[12])) / ticks;  // utime, stime
    }
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) usage.rss_kb = std::stol(line.substr(6));
    if (line.starts_with("RssAnon:")) usage.anon_kb = std::stol(line.substr(8));
  }
  return usage;
}

std::vector<Usage> usage_of(const std::vector<NodeProcess*>& nodes) {
  std::vector<Usage> all;
  for (const NodeProcess* node : nodes) all.push_back(usage_of(node->pid()));
  return all;
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

// The stamp of the first `block` event of each number a node printed.
std::map<std::int64_t, Clock::time_point> block_stamps(const NodeProcess& node) {
  std::map<std::int64_t, Clock::time_point> stamps;
  for (const auto& event : node.events().events()) {
    if (event.name == "block") stamps.emplace(std::stoll(event.payload.value), event.at);
  }
  return stamps;
}

// The phases of a join, each ending at the first event of the joining node that marks it; the
// last phase ends when the join does (the relay has the node's announcement).
struct JoinMark {
  const char* phase;  // the phase that ends here
  const char* event;
  const char* prefix;  // of the event's text
};
constexpr JoinMark kJoinMarks[] = {
    {"start-up", "status", "Handshaking..."},
    {"reply", "status", "Downloading Blockchain"},
    {"download", "status", "Extracting zip file: "},
    {"extract", "status", "Running mongorestore command..."},
    {"restore", "status", "Blockchain inserted to mongodb successfully."},
    {"sync", "turn", ""},
};

// Prints one join's length and phases; the length in seconds.
double print_join(const NodeProcess& node, std::size_t index, std::int64_t at_block,
                  Clock::time_point from, Clock::time_point to) {
  const auto events = node.events().events();
  std::string phases;
  Clock::time_point previous = from;
  auto next_event = events.begin();
  for (const JoinMark& mark : kJoinMarks) {
    const auto found = std::find_if(next_event, events.end(), [&](const auto& event) {
      return event.name == mark.event && event.payload.value.starts_with(mark.prefix);
    });
    char part[64];
    if (found == events.end()) {
      std::snprintf(part, sizeof part, "%s -, ", mark.phase);
    } else {
      std::snprintf(part, sizeof part, "%s %.1f, ", mark.phase,
                    seconds_between(previous, found->at));
      previous = found->at;
      next_event = found;
    }
    phases += part;
  }
  const double total = seconds_between(from, to);
  std::printf("  join of node %zu at block %lld: %.1f s (%sannounce %.1f)\n", index,
              static_cast<long long>(at_block), total, phases.c_str(),
              seconds_between(previous, to));
  std::fflush(stdout);
  return total;
}

// The rates offered, one after another: a list of positive numbers separated by commas.
std::vector<long> rates_setting(const char* name, long fallback) {
  std::vector<long> rates;
  const char* text = std::getenv(name);
  std::istringstream list(text == nullptr ? "" : text);
  for (std::string item; std::getline(list, item, ',');) {
    if (const long rate = std::strtol(item.c_str(), nullptr, 10); rate > 0) rates.push_back(rate);
  }
  if (rates.empty()) rates.push_back(fallback);
  return rates;
}

// Submits from `senders` threads of its own, together at the rate set, until stopped; each
// submission is counted in the step set when it went out. A sender that falls behind sends at
// once, but never makes up more than a second it lost: the rate offered is what went out.
class SteadyLoad {
 public:
  // Sender i spends from `sources[i % sources.size()]`, which this load alone uses until it stops;
  // each source books its wallets under a lock of its own, so the senders of different sources
  // sign at once.
  SteadyLoad(std::vector<network_testing::TransactionSource*> sources,
             std::vector<std::string> recipients, std::size_t senders, std::size_t steps)
      : sources_(std::move(sources)), recipients_(std::move(recipients)), sent_in_step_(steps) {
    for (std::size_t i = 0; i < senders; ++i) {
      threads_.emplace_back([this, source = sources_[i % sources_.size()]] { run(*source); });
    }
  }
  ~SteadyLoad() { stop(); }
  SteadyLoad(const SteadyLoad&) = delete;
  SteadyLoad& operator=(const SteadyLoad&) = delete;

  // From now on `per_second`, counted in `step`.
  void offer(long per_second, std::size_t step) {
    std::lock_guard lock(mutex_);
    interval_ = std::chrono::nanoseconds(1'000'000'000 / per_second);
    next_ = Clock::now();
    step_ = step;
    if (!started_) started_ = next_;
  }
  void stop() {
    stopping_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    if (started_) seconds_ = seconds_between(*started_, Clock::now());
  }
  // After stop(): what its sources sent.
  std::vector<std::string> sent() const {
    std::vector<std::string> all;
    for (const auto* source : sources_) {
      all.insert(all.end(), source->sent().begin(), source->sent().end());
    }
    return all;
  }
  std::size_t sent_in_step(std::size_t step) const { return sent_in_step_.at(step); }
  std::size_t refused() const { return refused_; }
  double seconds() const { return seconds_; }

 private:
  void run(network_testing::TransactionSource& source) {
    while (!stopping_) {
      Clock::time_point at;
      std::size_t step = 0;
      std::size_t turn = 0;
      {
        std::lock_guard lock(mutex_);
        if (!started_) {
          next_ = Clock::now() + std::chrono::milliseconds(10);
        } else {
          next_ = std::max(next_, Clock::now() - std::chrono::seconds(1)) + interval_;
        }
        at = next_;
        step = step_;
        turn = turn_++;
      }
      std::this_thread::sleep_until(at);
      if (stopping_ || !started_) continue;
      if (source.send(recipients_[turn % recipients_.size()], "0.5")) {
        ++sent_in_step_[step];
      } else {
        ++refused_;
      }
    }
  }

  std::vector<network_testing::TransactionSource*> sources_;
  std::vector<std::string> recipients_;
  std::mutex mutex_;  // over the schedule; alone: nothing else is locked while it is held
  Clock::duration interval_{std::chrono::seconds(1)};
  Clock::time_point next_{};
  std::size_t step_ = 0;
  std::size_t turn_ = 0;
  std::optional<Clock::time_point> started_;
  std::vector<std::atomic<std::size_t>> sent_in_step_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> refused_{0};
  double seconds_ = 0;
  std::vector<std::thread> threads_;
};

// The bytes in use of each "Heap in use" report in `node`'s log (its older file too), by the
// block number it was made at.
void read_heap_reports(const NodeProcess& node, std::map<std::int64_t, long>& reports) {
  for (const char* name : {"marrowvale.log.1", "marrowvale.log"}) {
    std::ifstream log(node.spec().folder / name);
    for (std::string line; std::getline(log, line);) {
      const auto at = line.find(node::kHeapInUse);
      if (at == std::string::npos) continue;
      long bytes = 0;
      long long number = 0;
      if (std::sscanf(line.c_str() + at + node::kHeapInUse.size(), "%ld bytes at block %lld",
                      &bytes, &number) == 2) {
        reports[number] = bytes;
      }
    }
  }
}

// What the node documents a stored block costs its heap, the floor the heap's growth stands
// beside: the ledger keeps a key for each stored transaction and coinbase payout (a block has
// three), about 15 bytes on average as its table fills and doubles (src/chain/ledger.hpp), and
// the handled-block list about 45 bytes a block (src/node/loop/known_hashes.hpp).
constexpr double kLedgerBytesPerHash = 15;
constexpr double kPayoutsPerBlock = 3;
constexpr double kHandledBlockBytes = 45;
// A rate is followed while this share of it is accepted.
constexpr double kFollowing = 0.9;

// One node's heap growth between two of its reports.
struct HeapSlope {
  std::int64_t from_block = 0, to_block = 0;
  long from_bytes = 0, to_bytes = 0;
  std::size_t transactions = 0;  // stored in the blocks after `from_block` up to `to_block`
  double bytes_per_transaction() const {
    return transactions == 0
               ? 0
               : static_cast<double>(to_bytes - from_bytes) / static_cast<double>(transactions);
  }
  double blocks_per_transaction() const {
    return transactions == 0
               ? 0
               : static_cast<double>(to_block - from_block) / static_cast<double>(transactions);
  }
  // The documented cost of those blocks, per transaction they stored.
  double documented_bytes_per_transaction() const {
    return kLedgerBytesPerHash +
           (kLedgerBytesPerHash * kPayoutsPerBlock + kHandledBlockBytes) * blocks_per_transaction();
  }
};

// From the first report at or after `from_block` to the last one up to `last`.
std::optional<HeapSlope> heap_slope(const std::map<std::int64_t, long>& reports,
                                    std::int64_t from_block, std::int64_t last,
                                    const std::vector<records::Block>& chain) {
  const auto from = reports.lower_bound(from_block);
  auto to = reports.upper_bound(last);
  if (from == reports.end() || to == reports.begin()) return std::nullopt;
  --to;
  if (to->first <= from->first) return std::nullopt;
  HeapSlope slope{from->first, to->first, from->second, to->second, 0};
  for (std::int64_t number = from->first + 1; number <= to->first; ++number) {
    if (static_cast<std::size_t>(number) > chain.size()) break;
    slope.transactions += chain[static_cast<std::size_t>(number - 1)].body.transactions.size();
  }
  return slope;
}

void print_usage_table(const std::vector<NodeProcess*>& nodes, const std::vector<Usage>& start,
                       const std::vector<Usage>& end, double window_s,
                       const std::vector<std::optional<HeapSlope>>& slopes) {
  std::printf("%-5s %10s %8s %12s %12s %10s %14s %14s %12s\n", "node", "cpu_end_s", "cpu_%",
              "rss_start_kB", "rss_end_kB", "rss_grow", "heap_from_kB", "heap_end_kB",
              "heap_B_per_tx");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const double cpu_share = 100.0 * (end[i].cpu_s - start[i].cpu_s) / window_s;
    const HeapSlope slope = slopes[i].value_or(HeapSlope{});
    std::printf("%-5zu %10.2f %8.1f %12ld %12ld %+9.1f%% %14ld %14ld %12.1f\n", i + 1, end[i].cpu_s,
                cpu_share, start[i].rss_kb, end[i].rss_kb,
                100.0 * static_cast<double>(end[i].rss_kb - start[i].rss_kb) /
                    static_cast<double>(std::max(start[i].rss_kb, 1L)),
                slope.from_bytes / 1024, slope.to_bytes / 1024, slope.bytes_per_transaction());
  }
}

// The CPU seconds of each node's own database server so far (none when they share one).
double database_cpu_s(const std::vector<NodeProcess*>& nodes) {
  double total = 0;
  for (const NodeProcess* node : nodes) {
    if (node->spec().own_server && node->spec().own_server->pid() > 0) {
      total += usage_of(node->spec().own_server->pid()).cpu_s;
    }
  }
  return total;
}

template <class T>
T median_of(std::vector<T> values) {
  if (values.empty()) return T{};
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_Network(benchmark::State& state) {
  const auto node_count = static_cast<std::size_t>(setting("MARROWVALE_BENCH_NODES", 20));
  const auto relay_count = static_cast<std::size_t>(setting("MARROWVALE_BENCH_RELAYS", 3));
  const long blocks = setting("MARROWVALE_BENCH_BLOCKS", 1000);
  const std::vector<long> rates = rates_setting("MARROWVALE_BENCH_TX_PER_S", 5);
  const auto senders = static_cast<std::size_t>(setting("MARROWVALE_BENCH_SENDERS", 8));
  const bool shared_database = setting("MARROWVALE_BENCH_SHARED_DATABASE", 0) == 1;
  const auto road = setting("MARROWVALE_BENCH_RELAY_SUBMIT", 0) == 1
                        ? network_testing::TransactionSource::Road::kRelay
                        : network_testing::TransactionSource::Road::kWebService;
  const long settle_s = setting("MARROWVALE_BENCH_SETTLE_S", 300);
  const long timer_second = setting("MARROWVALE_BENCH_TIMER_SECOND_MS", 250);
  const auto mempool_event_spacing = mempool_event_setting();
  // The rate offered in tenth `tenth` (1 to 10): an equal share of the tenths for each.
  const auto step_of = [&](long tenth) {
    return static_cast<std::size_t>((tenth - 1) * static_cast<long>(rates.size()) / 10);
  };
  for (auto _ : state) {
    const auto run_start = Clock::now();
    LocalNetwork network([](const std::string& fault) { std::cerr << "fault: " << fault << "\n"; });
    network.timer_second_ = std::chrono::milliseconds(timer_second);
    network.own_database_servers_ = !shared_database;
    network.record_mempool_ = false;
    network.mempool_event_spacing_ = mempool_event_spacing;
    if (auto started = network.start_devnet(relay_count); !started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    if (auto started = network.start_network(1); !started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    double longest_join_s = 0;
    for (std::size_t index = 2; index <= node_count; ++index) {
      const std::int64_t at_block = newest_block(*network.running_nodes().front());
      const auto from = Clock::now();
      if (auto joined = network.join(index); !joined) {
        state.SkipWithError((joined.error() + "\n" + network.ended_nodes()).c_str());
        return;
      }
      longest_join_s = std::max(
          longest_join_s, print_join(*network.nodes_[index], index, at_block, from, Clock::now()));
    }
    const auto nodes = network.running_nodes();
    const auto joined = Clock::now();
    std::int64_t first = 0;
    for (const NodeProcess* node : nodes) first = std::max(first, newest_block(*node));
    if (!network.wait_for_blocks(first, LocalNetwork::kWait)) {
      state.SkipWithError(
          ("the nodes did not all store the joining blocks\n" + network.ended_nodes()).c_str());
      return;
    }
    const std::int64_t last = first + blocks;
    std::string offered_rates;
    for (const long rate : rates)
      offered_rates += (offered_rates.empty() ? "" : ",") + std::to_string(rate);
    std::printf(
        "joined %zu nodes on %zu relays in %.1f s at block %lld (longest join %.1f s); timer "
        "second %ld ms, load %s tx/s offered by %zu senders, %ld blocks; %s; mempool events %s; "
        "load average %s on %ld cores\n",
        nodes.size(), relay_count, seconds_between(run_start, joined),
        static_cast<long long>(first), longest_join_s, timer_second, offered_rates.c_str(), senders,
        blocks, shared_database ? "one shared database server" : "a database server per node",
        mempool_event_spacing
            ? ("at least " + std::to_string(mempool_event_spacing->count()) + " ms apart").c_str()
            : "as the node's default spaces them",
        load_average().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);

    std::vector<std::string> recipients;
    for (const NodeProcess* node : nodes) recipients.push_back(node->wallet());
    std::vector<std::map<std::int64_t, long>> heap_reports(nodes.size());
    const auto usage_start = usage_of(nodes);
    const double database_cpu_start = database_cpu_s(nodes);
    const auto window_start = Clock::now();
    // The node wallets, dealt out among sources of the load's own (one per sender, at most one
    // per wallet), which follow the chain from its start.
    std::vector<std::unique_ptr<network_testing::TransactionSource>> sources;
    for (std::size_t index = 1; index <= nodes.size(); ++index) {
      if (sources.size() < std::min(senders, nodes.size())) {
        sources.push_back(
            std::make_unique<network_testing::TransactionSource>(*network.devnet_, road));
      }
      sources[(index - 1) % sources.size()]->hold(network_testing::node_phrase(index));
    }
    std::vector<network_testing::TransactionSource*> load_sources;
    for (const auto& source : sources) load_sources.push_back(source.get());
    SteadyLoad load(load_sources, recipients, senders, rates.size());
    // Each tenth within a minute and 10 s a block: far beyond a leader's wait, so only a network
    // that stopped making blocks misses it.
    bool reached = true;
    std::vector<double> tenth_blocks_per_min;
    std::vector<Clock::time_point> tenth_ends;
    for (long tenth = 1; tenth <= 10 && reached; ++tenth) {
      if (tenth == 1 || step_of(tenth) != step_of(tenth - 1)) {
        load.offer(rates[step_of(tenth)], step_of(tenth));
      }
      const std::int64_t target = first + blocks * tenth / 10;
      const auto tenth_start = Clock::now();
      reached = network.wait_for_blocks(target, std::chrono::seconds(60 + 10 * (blocks / 10)));
      const auto tenth_end = Clock::now();
      tenth_ends.push_back(tenth_end);
      std::vector<long> rss;
      std::vector<long> anon;
      for (const Usage& usage : usage_of(nodes)) {
        rss.push_back(usage.rss_kb);
        anon.push_back(usage.anon_kb);
      }
      std::vector<long> heap;
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        read_heap_reports(*nodes[i], heap_reports[i]);
        if (!heap_reports[i].empty()) heap.push_back(heap_reports[i].rbegin()->second / 1024);
      }
      std::sort(rss.begin(), rss.end());
      std::sort(anon.begin(), anon.end());
      std::sort(heap.begin(), heap.end());
      if (heap.empty()) heap.push_back(0);
      const double tenth_s = seconds_between(tenth_start, tenth_end);
      tenth_blocks_per_min.push_back(static_cast<double>(blocks) / 10.0 * 60.0 / tenth_s);
      std::printf(
          "  block %lld on every node at %.1f s, %.1f blocks/min over the tenth, %ld tx/s "
          "offered; node RSS kB smallest %ld, median %ld, largest %ld; anonymous kB smallest "
          "%ld, median %ld, largest %ld; heap in use kB smallest %ld, median %ld, largest %ld; "
          "load average %s\n",
          static_cast<long long>(target), seconds_between(window_start, tenth_end),
          tenth_blocks_per_min.back(), rates[step_of(tenth)], rss.front(), rss[rss.size() / 2],
          rss.back(), anon.front(), anon[anon.size() / 2], anon.back(), heap.front(),
          heap[heap.size() / 2], heap.back(), load_average().c_str());
      std::fflush(stdout);
    }
    load.stop();
    const auto usage_end = usage_of(nodes);
    const double database_cpu_end = database_cpu_s(nodes);
    if (!reached) {
      const std::string ended = network.ended_nodes();
      state.SkipWithError(
          (ended.empty() ? "the nodes fell behind: not every node stored the last block in time"
                         : "a node ended:\n" + ended)
              .c_str());
      return;
    }
    (void)network.wait_for_same_chain(LocalNetwork::kWait);

    // Stamps and chains.
    std::vector<std::map<std::int64_t, Clock::time_point>> stamps;
    std::vector<std::vector<records::Block>> chains;
    std::map<std::string, std::size_t> node_of_peer;
    // Read at once: each node's chain is on a server of its own, and a loaded chain of thousands
    // of blocks takes its server a minute to hand over.
    std::vector<std::future<std::vector<records::Block>>> reads;
    for (const NodeProcess* node : nodes) {
      reads.push_back(std::async(std::launch::async, [node] { return node->blocks(); }));
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      stamps.push_back(block_stamps(*nodes[i]));
      chains.push_back(reads[i].get());
      node_of_peer[nodes[i]->peer_id()] = i;
      read_heap_reports(*nodes[i], heap_reports[i]);
    }
    Clock::time_point window_end = window_start;
    for (const auto& node_stamps : stamps) {
      if (auto at = node_stamps.find(last); at != node_stamps.end()) {
        window_end = std::max(window_end, at->second);
      }
    }
    const double window_s = seconds_between(window_start, window_end);
    std::vector<double> propagation_ms;
    std::size_t unstamped = 0;
    for (std::int64_t number = first + 1; number <= last; ++number) {
      const auto& block = chains[0].at(static_cast<std::size_t>(number - 1));
      const auto producer = node_of_peer.find(block.header.validator.to_text());
      if (producer == node_of_peer.end() || !stamps[producer->second].contains(number)) {
        ++unstamped;
        continue;
      }
      const auto published = stamps[producer->second].at(number);
      Clock::time_point stored = published;
      bool everywhere = true;
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto at = stamps[i].find(number);
        if (at == stamps[i].end()) {
          everywhere = false;
        } else if (i != producer->second) {
          stored = std::max(stored, at->second);
        }
      }
      if (!everywhere) {
        ++unstamped;
        continue;
      }
      propagation_ms.push_back(
          std::chrono::duration<double, std::milli>(stored - published).count());
    }

    // Forks across nodes: a number or a `previous` held with two hashes.
    std::map<std::int64_t, std::set<std::string>> hashes_of_number;
    std::map<std::string, std::set<std::string>> hashes_after;
    for (const auto& chain : chains) {
      for (const auto& block : chain) {
        hashes_of_number[block.header.number].insert(block.header.hash);
        hashes_after[block.header.previous].insert(block.header.hash);
      }
    }
    std::size_t forks = 0;
    for (const auto& [number, hashes] : hashes_of_number) forks += hashes.size() - 1;
    for (const auto& [previous, hashes] : hashes_after) forks += hashes.size() - 1;
    const auto chain_faults = network_testing::one_chain_faults(chains, node_count);
    const auto rule_faults = network_testing::waiting_rule_faults(chains[0], node_count, {});
    std::size_t timeouts = 0;
    std::size_t restarts = 0;
    for (const NodeProcess* node : nodes) {
      for (const auto& status : node->events().values_of("status")) {
        if (status.ends_with(" left")) ++timeouts;
        if (node::texts::is_start_over(status)) ++restarts;
      }
    }
    for (const auto& fault : chain_faults) std::cerr << "chain fault: " << fault << "\n";
    for (const auto& fault : rule_faults) std::cerr << "turn fault: " << fault << "\n";

    // Transactions of the load in the window's blocks, which every node holds.
    const auto sent_by_load = load.sent();
    const std::set<std::string> sent(sent_by_load.begin(), sent_by_load.end());
    std::size_t accepted = 0;
    for (std::int64_t number = first + 1; number <= last; ++number) {
      for (const auto& transaction :
           chains[0].at(static_cast<std::size_t>(number - 1)).body.transactions) {
        if (sent.contains(transaction.hash)) ++accepted;
      }
    }
    std::size_t ended = 0;
    for (const NodeProcess* node : nodes) {
      if (node->ended()) ++ended;
    }

    // Accepted against offered for each rate: the load's transactions in the blocks of its
    // tenths (their last block stored on every node) over those tenths' length.
    std::map<std::int64_t, std::size_t> load_in_block;
    for (std::int64_t number = first + 1; number <= last; ++number) {
      for (const auto& transaction :
           chains[0].at(static_cast<std::size_t>(number - 1)).body.transactions) {
        if (sent.contains(transaction.hash)) ++load_in_block[number];
      }
    }
    std::optional<long> saturation;
    std::optional<double> senders_bound;
    std::printf("%-12s %14s %14s %10s\n", "offered_tx_s", "sent_tx_per_s", "accepted_tx_s",
                "of_sent_%");
    for (std::size_t step = 0; step < rates.size(); ++step) {
      long first_tenth = 0;
      long last_tenth = 0;
      for (long tenth = 1; tenth <= 10; ++tenth) {
        if (step_of(tenth) != step) continue;
        if (first_tenth == 0) first_tenth = tenth;
        last_tenth = tenth;
      }
      if (first_tenth == 0) continue;
      const auto from =
          first_tenth == 1 ? window_start : tenth_ends[static_cast<std::size_t>(first_tenth - 2)];
      const auto to = tenth_ends[static_cast<std::size_t>(last_tenth - 1)];
      const double step_s = seconds_between(from, to);
      std::size_t step_accepted = 0;
      for (std::int64_t number = first + blocks * (first_tenth - 1) / 10 + 1;
           number <= first + blocks * last_tenth / 10; ++number) {
        if (auto found = load_in_block.find(number); found != load_in_block.end()) {
          step_accepted += found->second;
        }
      }
      const double offered = static_cast<double>(load.sent_in_step(step)) / step_s;
      const double taken = static_cast<double>(step_accepted) / step_s;
      // The network stops following where it takes less than the senders sent; where the
      // senders sent less than asked, they (or the web service) were the bound.
      if (!saturation && taken < kFollowing * offered) saturation = rates[step];
      if (!senders_bound && offered < kFollowing * static_cast<double>(rates[step])) {
        senders_bound = offered;
      }
      std::printf("%-12ld %14.1f %14.1f %9.1f%%\n", rates[step], offered, taken,
                  100.0 * taken / std::max(offered, 1.0));
    }
    if (saturation) {
      std::printf("the accepted rate stops following the offered one at %ld tx/s offered\n",
                  *saturation);
    } else {
      std::printf("the accepted rate follows every rate sent (up to %ld tx/s offered)\n",
                  rates.back());
    }
    if (senders_bound) {
      std::printf("the senders sent no more than %.1f tx/s (%s)\n", *senders_bound,
                  road == network_testing::TransactionSource::Road::kRelay
                      ? "through the submitting relay"
                      : "through the web service");
    }

    // The heap's slope once the time-bounded lists are full: from the first report made
    // MARROWVALE_BENCH_SETTLE_S after the load started (by the first node's stamps).
    const auto settled_at = window_start + std::chrono::seconds(settle_s);
    std::int64_t settled_block = last;
    for (const auto& [number, at] : stamps[0]) {
      if (number > first && at >= settled_at) {
        settled_block = number;
        break;
      }
    }
    std::vector<std::optional<HeapSlope>> slopes;
    std::vector<double> bytes_per_transaction;
    double largest_share = 0;  // of the documented cost, over the nodes
    std::size_t slope_transactions = 0;
    double documented = 0, blocks_per_transaction = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      slopes.push_back(heap_slope(heap_reports[i], settled_block, last, chains[0]));
      if (slopes.back()) {
        bytes_per_transaction.push_back(slopes.back()->bytes_per_transaction());
        slope_transactions = slopes.back()->transactions;
        documented = slopes.back()->documented_bytes_per_transaction();
        blocks_per_transaction = slopes.back()->blocks_per_transaction();
        largest_share = std::max(largest_share, bytes_per_transaction.back() / documented);
      }
    }
    std::sort(bytes_per_transaction.begin(), bytes_per_transaction.end());

    print_usage_table(nodes, usage_start, usage_end, window_s, slopes);
    if (bytes_per_transaction.empty()) {
      std::printf(
          "heap growth: no two heap reports from %ld s after the load started (block "
          "%lld) to the end\n",
          settle_s, static_cast<long long>(settled_block));
    } else {
      std::printf(
          "heap growth from %ld s after the load started (block %lld) to the end, over %zu "
          "transactions stored: per 1,000 transactions median %.1f kB, largest %.1f kB; the "
          "documented cost of those blocks %.1f kB (the ledger's %.1f for the transactions, %.1f "
          "for the payouts, the handled-block list's %.1f; largest / documented %.2f)\n",
          settle_s, static_cast<long long>(settled_block), slope_transactions,
          median_of(bytes_per_transaction), bytes_per_transaction.back(), documented,
          kLedgerBytesPerHash, kLedgerBytesPerHash * kPayoutsPerBlock * blocks_per_transaction,
          kHandledBlockBytes * blocks_per_transaction, largest_share);
    }
    std::printf(
        "blocks %ld in %.1f s; propagation over %zu blocks (%zu unstamped); sent %zu "
        "(%zu refused) in %.1f s; accepted %zu; forks %zu; chain faults %zu; leader "
        "timeouts %zu; out-of-turn blocks %zu; restarts %zu; nodes ended %zu; database servers' "
        "CPU %.1f%% of a core each; whole run %.1f s; load average %s\n",
        blocks, window_s, propagation_ms.size(), unstamped, sent.size(), load.refused(),
        load.seconds(), accepted, forks, chain_faults.size(), timeouts, rule_faults.size(),
        restarts, ended,
        shared_database ? 0.0
                        : 100.0 * (database_cpu_end - database_cpu_start) / window_s /
                              static_cast<double>(nodes.size()),
        seconds_between(run_start, Clock::now()), load_average().c_str());
    std::fflush(stdout);

    long rss_growth = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      rss_growth = std::max(rss_growth, usage_end[i].rss_kb - usage_start[i].rss_kb);
    }
    double cpu_s = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      cpu_s += usage_end[i].cpu_s - usage_start[i].cpu_s;
    state.SetIterationTime(window_s);
    state.counters["blocks_per_min"] = static_cast<double>(blocks) * 60.0 / window_s;
    state.counters["blocks_per_min_first_tenth"] = tenth_blocks_per_min.front();
    state.counters["blocks_per_min_last_tenth"] = tenth_blocks_per_min.back();
    state.counters["join_longest_s"] = longest_join_s;
    state.counters["nodes"] = static_cast<double>(node_count);
    state.counters["prop_p50_ms"] = percentile(propagation_ms, 0.50);
    state.counters["prop_p99_ms"] = percentile(propagation_ms, 0.99);
    state.counters["tx_offered_per_s"] = static_cast<double>(sent.size()) / load.seconds();
    state.counters["tx_accepted_per_s"] = static_cast<double>(accepted) / window_s;
    state.counters["saturation_tx_per_s"] = static_cast<double>(saturation.value_or(0));
    state.counters["node_cpu_pct_mean"] =
        100.0 * cpu_s / window_s / static_cast<double>(nodes.size());
    state.counters["rss_growth_max_kB"] = static_cast<double>(rss_growth);
    if (!bytes_per_transaction.empty()) {
      state.counters["heap_B_per_tx_max"] = bytes_per_transaction.back();
      state.counters["heap_per_documented_max"] = largest_share;
    }
    state.counters["forks"] = static_cast<double>(forks + chain_faults.size());
    state.counters["missed_turns"] = static_cast<double>(timeouts + rule_faults.size());
    state.counters["restarts"] = static_cast<double>(restarts);
    state.counters["timer_second_ms"] = static_cast<double>(timer_second);
  }
}

}  // namespace

BENCHMARK(BM_Network)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
