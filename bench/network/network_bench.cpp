// The whole network on one machine: headless node programs (`marrowvale-node`, each with its
// own database on the development database, its own wallet and its own folder) on a devnet of
// relays on loopback, under a steady transaction load, for a number of blocks. The harness is the
// network scenarios' own (tests/network: mv_network_harness). Settings (environment):
//   MARROWVALE_BENCH_NODES            nodes, each with a wallet of its own (default 20)
//   MARROWVALE_BENCH_RELAYS           relays of the devnet (default 3)
//   MARROWVALE_BENCH_BLOCKS           blocks of the measured window (default 1000)
//   MARROWVALE_BENCH_TX_PER_S         the load (default 5)
//   MARROWVALE_BENCH_TIMER_SECOND_MS  one second of the nodes' timers (default 250 ms per timer
//                                     second, a leader's wait of 7.5 to 14.75 s, as the
//                                     scenarios')
//
// The start: node 1 makes the first block, then the others join one at a time (the harness's
// join: a node counts once its relay has its announcement, within LocalNetwork::kWait). Each
// join is printed with its phases, read from the joining node's own events: start-up to the
// handshake, the handshake to the dump's download, the download, the extraction, the restore,
// the start-up sync (to its `turn`), and the wait for the next block, after which the node
// announces itself.
//
// The load: one sender submits signed transactions through the devnet's web service as the
// wallet does, at a fixed rate, each to the wallet of the next node in turn, each from the node
// wallet with the most coins the chain paid it (the harness's TransactionSource); nodes make a
// block whenever the leader holds 2 or more.
//
// How it is measured: one monotonic clock, this process's steady clock. Each node's printed
// events are read by a thread of the harness as their lines arrive on the node's pipe and stamped
// on that clock before anything else is done with them. The window starts once every node
// joined and the load starts; it ends when every node has printed `block` for the window's last
// block.
//   - blocks per minute: the window's blocks over its length, and each tenth's blocks over that
//     tenth's length (the first tenth against the last shows whether the cycle grows with the
//     chain);
//   - propagation of a block: from its producer's `block` event (printed right after its gossip
//     publish call returned) to the `block` event of the last other node that stored it; p50 and
//     p99 over the window's blocks;
//   - transactions accepted per second: the sent transactions that are in the window's blocks
//     held by every node, over the window's length; beside the load offered (sent per second);
//   - CPU time (utime + stime of /proc/<pid>/stat) and resident memory (VmRSS of
//     /proc/<pid>/status) of each node at the window's start, at each tenth of it (the smallest,
//     median and largest over the nodes, with the anonymous part, RssAnon) and at its end;
//   - forks, which must be 0: a block number or a `previous` held with two hashes across the
//     nodes, and the chain checks of the scenarios (every chain whole, every node the same
//     chain); missed turns, which must be 0: leaders timed out (a `... left` status on any node)
//     and blocks made out of the waiting rule's turn.
// Needs the development database (scripts/with-devdb). One run: minutes of work.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/chain_checks.hpp"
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

// Sends at a fixed rate from its own thread until stopped; the hashes the service took.
class SteadyLoad {
 public:
  // `source` is used by this load alone until it stops.
  SteadyLoad(network_testing::TransactionSource& source, std::vector<std::string> recipients,
             long per_second)
      : source_(source),
        sent_before_(source.sent().size()),
        recipients_(std::move(recipients)),
        interval_(std::chrono::nanoseconds(1'000'000'000 / per_second)) {
    thread_ = std::thread([this] { run(); });
  }
  ~SteadyLoad() { stop(); }
  SteadyLoad(const SteadyLoad&) = delete;
  SteadyLoad& operator=(const SteadyLoad&) = delete;

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // After stop(): the load's own, not what the source sent before it.
  std::vector<std::string> sent() const {
    const auto& all = source_.sent();
    return {all.begin() + static_cast<std::ptrdiff_t>(sent_before_), all.end()};
  }
  std::size_t refused() const { return refused_; }
  double seconds() const { return seconds_; }

 private:
  void run() {
    const auto start = Clock::now();
    auto next = start;
    for (std::size_t i = 0; !stopping_; ++i) {
      if (!source_.send(recipients_[i % recipients_.size()], "0.5")) ++refused_;
      next += interval_;
      std::this_thread::sleep_until(next);
    }
    seconds_ = seconds_between(start, Clock::now());
  }

  network_testing::TransactionSource& source_;
  std::size_t sent_before_;
  std::vector<std::string> recipients_;
  Clock::duration interval_;
  std::atomic<bool> stopping_{false};
  std::size_t refused_ = 0;
  double seconds_ = 0;
  std::thread thread_;
};

void print_usage_table(const std::vector<NodeProcess*>& nodes, const std::vector<Usage>& start,
                       const std::vector<Usage>& end, double window_s) {
  std::printf("%-5s %12s %12s %10s %12s %12s %10s\n", "node", "cpu_start_s", "cpu_end_s", "cpu_%",
              "rss_start_kB", "rss_end_kB", "rss_grow");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const double cpu_share = 100.0 * (end[i].cpu_s - start[i].cpu_s) / window_s;
    std::printf("%-5zu %12.2f %12.2f %10.1f %12ld %12ld %+9.1f%%\n", i + 1, start[i].cpu_s,
                end[i].cpu_s, cpu_share, start[i].rss_kb, end[i].rss_kb,
                100.0 * static_cast<double>(end[i].rss_kb - start[i].rss_kb) /
                    static_cast<double>(std::max(start[i].rss_kb, 1L)));
  }
}

void BM_Network(benchmark::State& state) {
  const auto node_count = static_cast<std::size_t>(setting("MARROWVALE_BENCH_NODES", 20));
  const auto relay_count = static_cast<std::size_t>(setting("MARROWVALE_BENCH_RELAYS", 3));
  const long blocks = setting("MARROWVALE_BENCH_BLOCKS", 1000);
  const long rate = setting("MARROWVALE_BENCH_TX_PER_S", 5);
  const long timer_second = setting("MARROWVALE_BENCH_TIMER_SECOND_MS", 250);
  for (auto _ : state) {
    const auto run_start = Clock::now();
    LocalNetwork network([](const std::string& fault) { std::cerr << "fault: " << fault << "\n"; });
    network.timer_second_ = std::chrono::milliseconds(timer_second);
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
        state.SkipWithError(joined.error().c_str());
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
      state.SkipWithError("the nodes did not all store the joining blocks");
      return;
    }
    const std::int64_t last = first + blocks;
    std::printf(
        "joined %zu nodes on %zu relays in %.1f s at block %lld (longest join %.1f s); timer "
        "second %ld ms, load %ld tx/s offered, %ld blocks; load average %s on %ld cores\n",
        nodes.size(), relay_count, seconds_between(run_start, joined),
        static_cast<long long>(first), longest_join_s, timer_second, rate, blocks,
        load_average().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);

    std::vector<std::string> recipients;
    for (const NodeProcess* node : nodes) recipients.push_back(node->wallet());
    const auto usage_start = usage_of(nodes);
    const auto window_start = Clock::now();
    SteadyLoad load(*network.transactions_, recipients, rate);
    // Each tenth within a minute and 10 s a block: far beyond a leader's wait, so only a network
    // that stopped making blocks misses it.
    bool reached = true;
    std::vector<double> tenth_blocks_per_min;
    for (long tenth = 1; tenth <= 10 && reached; ++tenth) {
      const std::int64_t target = first + blocks * tenth / 10;
      const auto tenth_start = Clock::now();
      reached = network.wait_for_blocks(target, std::chrono::seconds(60 + 10 * (blocks / 10)));
      const auto tenth_end = Clock::now();
      std::vector<long> rss;
      std::vector<long> anon;
      for (const Usage& usage : usage_of(nodes)) {
        rss.push_back(usage.rss_kb);
        anon.push_back(usage.anon_kb);
      }
      std::sort(rss.begin(), rss.end());
      std::sort(anon.begin(), anon.end());
      const double tenth_s = seconds_between(tenth_start, tenth_end);
      tenth_blocks_per_min.push_back(static_cast<double>(blocks) / 10.0 * 60.0 / tenth_s);
      std::printf(
          "  block %lld on every node at %.1f s, %.1f blocks/min over the tenth; node RSS kB "
          "smallest %ld, median %ld, largest %ld; anonymous kB smallest %ld, median %ld, "
          "largest %ld\n",
          static_cast<long long>(target), seconds_between(window_start, tenth_end),
          tenth_blocks_per_min.back(), rss.front(), rss[rss.size() / 2], rss.back(), anon.front(),
          anon[anon.size() / 2], anon.back());
      std::fflush(stdout);
    }
    load.stop();
    const auto usage_end = usage_of(nodes);
    if (!reached) {
      state.SkipWithError("the nodes fell behind: not every node stored the last block in time");
      return;
    }
    (void)network.wait_for_same_chain(LocalNetwork::kWait);

    // Stamps and chains.
    std::vector<std::map<std::int64_t, Clock::time_point>> stamps;
    std::vector<std::vector<records::Block>> chains;
    std::map<std::string, std::size_t> node_of_peer;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      stamps.push_back(block_stamps(*nodes[i]));
      chains.push_back(nodes[i]->blocks());
      node_of_peer[nodes[i]->peer_id()] = i;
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
    for (const NodeProcess* node : nodes) {
      for (const auto& status : node->events().values_of("status")) {
        if (status.ends_with(" left")) ++timeouts;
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

    print_usage_table(nodes, usage_start, usage_end, window_s);
    std::printf(
        "blocks %ld in %.1f s; propagation over %zu blocks (%zu unstamped); sent %zu "
        "(%zu refused) in %.1f s; accepted %zu; forks %zu; chain faults %zu; leader "
        "timeouts %zu; out-of-turn blocks %zu; nodes ended %zu; whole run %.1f s; load "
        "average %s\n",
        blocks, window_s, propagation_ms.size(), unstamped, sent.size(), load.refused(),
        load.seconds(), accepted, forks, chain_faults.size(), timeouts, rule_faults.size(), ended,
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
    state.counters["node_cpu_pct_mean"] =
        100.0 * cpu_s / window_s / static_cast<double>(nodes.size());
    state.counters["rss_growth_max_kB"] = static_cast<double>(rss_growth);
    state.counters["forks"] = static_cast<double>(forks + chain_faults.size());
    state.counters["missed_turns"] = static_cast<double>(timeouts + rule_faults.size());
    state.counters["timer_second_ms"] = static_cast<double>(timer_second);
  }
}

}  // namespace

BENCHMARK(BM_Network)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
