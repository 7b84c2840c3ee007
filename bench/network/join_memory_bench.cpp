// What a node's join costs on a chain of N blocks (10, 1,000, 5,000, 10,000; and 100,000 when
// MARROWVALE_BENCH_LONG_CHAIN is set, as `make bench` does): one `marrowvale-node` program joins
// a devnet relay that holds the chain (copies of one block made in memory, which link by hash:
// the node stores handed-over and restored blocks unchecked), served in the handshake reply as
// far as it fits and in the chain dump; it is alone and makes the next block itself, then one
// more from two submitted transactions.
//
// Memory, from /proc/<pid>/status: peak_MB (VmHWM, the join's peak) and settled_MB (VmRSS once
// the second block is stored, the join long over). The 10-block chain is the floor: what the join
// adds beyond it should not grow with N.
//
// Time, in three parts that grow differently: join_s, from the node's start to its first block
// (the dump's making, download and restore grow with N); restore_s, the restore of the dump's
// files (from "Inserting BSON files from: " to "Blockchain inserted to mongodb successfully.");
// ledger_ms, the ledger rebuilt from the restored chain (between the node's log lines "Rebuilding
// the ledger from the chain: " and "Ledger rebuilt, blocks read: "), one pass over the chain,
// which grows with N; and the handshake's part. handover_ms runs from the restore's end to
// "Syncing Completed": making again the block indexes the restore replaced (index_ms, which grows
// with N like the restore: measured again after the join), asking which of the handed-over blocks
// are stored and storing the others, and the ledger's rebuild. handshake_ms = handover_ms -
// index_ms - ledger_ms is the handshake's part; handed_over, the blocks the reply held (the
// newest that fit in it); per_block_ms = handshake_ms / handed_over, with per_block_vs_1000 its
// ratio to the run at 1,000 blocks (runs go in order of length). That cost must not grow with the
// chain: the ratio stays near 1. Needs the development database (scripts/with-devdb).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "src/chain/testing/chain.hpp"
#include "src/node/bootstrap/dump_restore.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/sync/ledger_rebuild.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "src/store/indexes.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "tests/network/local_network.hpp"
#include "tools/devnet/relay_state.hpp"

namespace {

using network_testing::LocalNetwork;

constexpr std::chrono::milliseconds kJoinLimit = std::chrono::minutes(30);

// The value in kB of the field `name` ("VmRSS:") of /proc/<pid>/status.
double status_mb(int pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name)) return std::stod(line.substr(name.size())) / 1024.0;
  }
  return 0;
}

// When the node emitted the status `text` first after `after` (or first at all); none if never.
std::optional<std::chrono::steady_clock::time_point> status_at(
    const std::vector<base::testing::RecordedEvent>& events, std::string_view text,
    std::optional<std::chrono::steady_clock::time_point> after = std::nullopt) {
  for (const auto& event : events) {
    if (event.name == "status" && event.payload.value == text && (!after || event.at >= *after)) {
      return event.at;
    }
  }
  return std::nullopt;
}

// The first status that starts with `prefix`.
std::optional<std::chrono::steady_clock::time_point> status_starting(
    const std::vector<base::testing::RecordedEvent>& events, std::string_view prefix) {
  for (const auto& event : events) {
    if (event.name == "status" && event.payload.value.starts_with(prefix)) return event.at;
  }
  return std::nullopt;
}

double milliseconds(std::chrono::steady_clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

// The milliseconds between the first log lines that hold `from` and, after it, `to`, by the
// lines' own times ("[YYYY-MM-DD HH:MM:SS.mmm] ..."); none when either is missing.
std::optional<double> logged_ms(const std::string& log, std::string_view from,
                                std::string_view to) {
  const auto time_of_line = [&](std::size_t at) -> std::optional<double> {
    const std::size_t line = log.rfind('[', at);
    if (line == std::string::npos || line + 24 > log.size()) return std::nullopt;
    const std::string clock = log.substr(line + 12, 12);  // HH:MM:SS.mmm
    return ((std::stod(clock.substr(0, 2)) * 60 + std::stod(clock.substr(3, 2))) * 60 +
            std::stod(clock.substr(6))) *
           1000;
  };
  const std::size_t start = log.find(from);
  const std::size_t end = start == std::string::npos ? start : log.find(to, start);
  if (end == std::string::npos) return std::nullopt;
  auto begun = time_of_line(start);
  auto ended = time_of_line(end);
  if (!begun || !ended) return std::nullopt;
  const double span = *ended - *begun;
  return span < 0 ? span + 24 * 3600 * 1000.0 : span;  // past midnight
}

// The restore replaced "Blocks" with its indexes, and the node made them again before it asked
// which handed-over blocks it holds: what making them costs on this chain, measured once more
// after the join by dropping and making them again.
double index_making_ms(const network_testing::NodeProcess& node) {
  auto db = store::connect_database_at(node.database_uri(), node.spec().database_name);
  if (!db) return 0;
  if (!store::testing::drop_block_indexes(*db)) return 0;
  const auto start = std::chrono::steady_clock::now();
  if (!store::create_chain_indexes(*db)) return 0;
  return milliseconds(std::chrono::steady_clock::now() - start);
}

void BM_Join(benchmark::State& state) {
  static std::optional<double> per_block_at_1000;
  const auto length = static_cast<std::size_t>(state.range(0));
  const wallet::GeneratedPair other = wallet::generate_keypair();
  const chain::Producer elsewhere{records::WalletAddress{other.public_key},
                                  records::testing::random_peer_id(), other.phrase};
  const chain::Clock clock = [] { return std::chrono::system_clock::now(); };
  for (auto _ : state) {
    LocalNetwork net;
    // The relay makes the dump of a long chain before the first byte of its answer.
    net.service_timeout_ = kJoinLimit;
    auto chain = chain::testing::copies_of(
        chain::testing::next_block({}, elsewhere, elsewhere.wallet,
                                   records::testing::random_peer_id(), clock),
        length);
    // The reply as the relay answers a node that joins alone: its fields beside the blocks.
    records::Handshake reply{.wallet = records::wallet_address_text(elsewhere.wallet),
                             .first_node = records::YesNo::kNo,
                             .is_alone = true,
                             .status = "ok",
                             .blocks = {}};
    const std::size_t handed_over = devnet::handshake_blocks(reply, chain).size();
    if (auto started = net.start_devnet(1, std::move(chain)); !started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    auto node = net.start_node(1);
    if (!node) {
      state.SkipWithError(node.error().c_str());
      return;
    }
    const auto joined = static_cast<std::int64_t>(length) + 1;
    if (!(*node)->events().wait_for_value("block", std::to_string(joined), kJoinLimit)) {
      state.SkipWithError("the node made no block after its join");
      return;
    }
    const auto first_block = std::chrono::steady_clock::now();
    const auto driven = net.drive_blocks(**node, joined + 1, kJoinLimit);
    if (!driven || !*driven) {
      state.SkipWithError("the node made no second block");
      return;
    }
    state.counters["peak_MB"] = status_mb((*node)->pid(), "VmHWM:");
    state.counters["settled_MB"] = status_mb((*node)->pid(), "VmRSS:");

    const auto events = (*node)->events().events();
    const auto restoring = status_starting(events, "Inserting BSON files from: ");
    const auto restored = status_at(events, node::kInserted);
    const auto completed = status_at(events, node::texts::kSyncingCompleted, restored);
    const auto ledger =
        logged_ms((*node)->log_text(), node::kRebuildingLedger, node::kLedgerRebuilt);
    if (!restoring || !restored || !completed || !ledger) {
      state.SkipWithError("the node reported no restore, no ledger, or no completed sync after");
      return;
    }
    const double handover = milliseconds(*completed - *restored);
    const double indexes = index_making_ms(**node);
    const double handshake = handover - indexes - *ledger;
    const double per_block = handshake / static_cast<double>(std::max<std::size_t>(handed_over, 1));
    if (length == 1'000) per_block_at_1000 = per_block;
    state.counters["join_s"] = milliseconds(first_block - start) / 1000.0;
    state.counters["handed_over"] = static_cast<double>(handed_over);
    state.counters["restore_s"] = milliseconds(*restored - *restoring) / 1000.0;
    state.counters["ledger_ms"] = *ledger;
    state.counters["handover_ms"] = handover;
    state.counters["index_ms"] = indexes;
    state.counters["handshake_ms"] = handshake;
    state.counters["per_block_ms"] = per_block;
    if (per_block_at_1000) state.counters["per_block_vs_1000"] = per_block / *per_block_at_1000;
  }
}

void lengths(benchmark::internal::Benchmark* bench) {
  for (const std::int64_t length : {10, 1'000, 5'000, 10'000}) bench->Arg(length);
  if (std::getenv("MARROWVALE_BENCH_LONG_CHAIN") != nullptr) bench->Arg(100'000);
}
BENCHMARK(BM_Join)->Apply(lengths)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
