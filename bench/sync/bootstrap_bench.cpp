// The chain-dump bootstrap and block syncing against the development database
// (MARROWVALE_MONGODB_URI) and a devnet in the same process, each beside its floor in the same
// run:
//   - bootstrap_from_dump of a devnet chain of 10,000 blocks (the service makes its dump with the
//     real mongodump when the archive is asked for, so the download phase includes that, which
//     is also timed alone as service_dump_s; then
//     the extraction and the restore with the real mongorestore), its phases timed by the
//     statuses that end them; beside it the restore tool alone, run by hand with the same
//     command line over the same extracted files;
//   - sync_blocks of 1,000 held blocks that continue the newest stored block (lookups, checks,
//     inserts, waiting counters), beside the floor of one insert per block of the same blocks.
// Databases and working folders of the benchmark's own are dropped afterwards. One run each:
// these are minutes of work, not microseconds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/host/process.hpp"
#include "platform/p2p/identity/keypair.hpp"
#include "platform/zip/testing/scratch_dir.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/node/bootstrap/bootstrap.hpp"
#include "src/node/bootstrap/dump_restore.hpp"
#include "src/node/loop/kept_writer.hpp"
#include "src/node/loop/shared_ledger.hpp"
#include "src/node/sync/sync_blocks.hpp"
#include "src/store/blocks.hpp"
#include "src/store/db.hpp"
#include "src/store/dump_files.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "tools/devnet/chain_dump.hpp"
#include "tools/devnet/devnet.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double>(end - start).count();
}

records::PeerId random_peer() {
  return records::PeerId::from_public_key(p2p::Keypair::generate().public_key());
}

std::vector<records::Block> chain_of(std::size_t length) {
  const wallet::GeneratedPair pair = wallet::generate_keypair();
  const chain::Producer producer{records::WalletAddress{pair.public_key}, random_peer(),
                                 pair.phrase};
  return chain::testing::chain_of(length, producer, producer.wallet, random_peer(),
                                  chain::system_clock());
}

// A database of the benchmark's own, empty at the start and dropped at the end.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& purpose)
      : name_("mvbench_sync_" + purpose + "_" + std::to_string(getpid())) {
    auto connected = store::connect_database_at(store::database_uri(), name_);
    if (connected && connected->drop()) db_.emplace(std::move(*connected));
  }
  ~ScratchDatabase() {
    if (db_) (void)db_->drop();
  }
  const mongo::Database* get() const { return db_ ? &*db_ : nullptr; }

 private:
  std::string name_;
  std::optional<mongo::Database> db_;
};

// The moments at which the statuses that end the bootstrap's phases arrive.
class PhaseSink final : public base::EventSink {
 public:
  void emit_event(std::string_view, const base::EventPayload& payload) override {
    std::lock_guard lock(mutex_);
    if (payload.value == "Blockchain downloaded.") downloaded_ = Clock::now();
    if (payload.value == "Zip File Of Blockchain Extracted") extracted_ = Clock::now();
  }
  Clock::time_point downloaded() const {
    std::lock_guard lock(mutex_);
    return downloaded_;
  }
  Clock::time_point extracted() const {
    std::lock_guard lock(mutex_);
    return extracted_;
  }

 private:
  mutable std::mutex mutex_;
  Clock::time_point downloaded_;
  Clock::time_point extracted_;
};

class DiscardingSink final : public base::EventSink {
 public:
  void emit_event(std::string_view, const base::EventPayload&) override {}
};

// The restore tool by hand over every collection file of `folder`, as the bootstrap runs it.
bool restore_by_hand(const node::RestoreTarget& target, const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!store::is_collection_file(name)) continue;
    auto run = host::run_process(
        {std::string(node::kRestoreProgram),
         node::restore_arguments(target, store::restored_collection(name),
                                 std::filesystem::absolute(entry.path()).string()),
         {},
         target.time_limit});
    if (!run || run->exit_code != 0) return false;
  }
  return true;
}

void BM_BootstrapOf10000Blocks(benchmark::State& state) {
  constexpr std::size_t kBlocks = 10'000;
  const auto chain = chain_of(kBlocks);
  devnet::DevnetOptions options;
  options.relays[0].chain = chain;
  options.service.dump_database_uri = store::database_uri();
  auto network = devnet::Devnet::start(std::move(options));
  if (!network) {
    state.SkipWithError(network.error().c_str());
    return;
  }
  ScratchDatabase node("bootstrap");
  ScratchDatabase alone("restore_alone");
  if (!node.get() || !alone.get()) {
    state.SkipWithError("no development database");
    return;
  }
  mongo::Document relay;
  relay.append_utf8("addr", network->relay(0).p2p_address);
  relay.append_utf8("wallet", network->relay(0).wallet);
  (void)store::testing::insert_relay_document(*node.get(), store::RelayList::kInUse, relay);

  zip::testing::ScratchDir working;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(working.path());
  node::BootstrapSettings settings;
  settings.service_url = network->service_url();
  settings.database_uri = store::database_uri();
  // The devnet makes its archive when asked, before the first byte: at 10,000 blocks on a shared
  // machine that can pass the node's stall limit, which a service serving a ready file never does.
  settings.stall_timeout = std::chrono::minutes(5);
  for (auto _ : state) {
    // What the service spends making the archive when it is asked for (the download phase
    // includes it), the same work done alone.
    const auto dumping = Clock::now();
    const devnet::DumpSource source{[&chain] {
                                      return devnet::RelaySnapshot{chain, {}, {}};
                                    },
                                    store::database_uri(),
                                    "mongodump",
                                    {}};
    if (!devnet::make_chain_dump(source)) {
      state.SkipWithError("the service's dump failed");
      break;
    }
    state.counters["service_dump_s"] = seconds_since(dumping);

    PhaseSink phases;
    const auto start = Clock::now();
    auto done = node::bootstrap_from_dump(*node.get(), phases, settings);
    const auto end = Clock::now();
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
    state.SetIterationTime(seconds_since(start, end));
    state.counters["download_s"] = seconds_since(start, phases.downloaded());
    state.counters["extract_s"] = seconds_since(phases.downloaded(), phases.extracted());
    state.counters["restore_s"] = seconds_since(phases.extracted(), end);
    state.counters["archive_MB"] =
        static_cast<double>(std::filesystem::file_size(std::string(node::kDownloadFolder) +
                                                       std::string(devnet::kDumpZipName))) /
        1e6;

    const node::RestoreTarget target{store::database_uri(), std::string(alone.get()->name())};
    const auto by_hand = Clock::now();
    if (!restore_by_hand(target, "etc/dump/Marrowvale/Marrowvale")) {
      state.SkipWithError("the restore tool alone failed");
      break;
    }
    state.counters["restore_tool_alone_s"] = seconds_since(by_hand);
    state.counters["blocks"] = static_cast<double>(*store::testing::count_blocks(*alone.get()));
  }
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_BootstrapOf10000Blocks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SyncBlocksOf1000Held(benchmark::State& state) {
  constexpr std::size_t kHeld = 1'000;
  const auto chain = chain_of(kHeld + 1);
  ScratchDatabase synced("sync_blocks");
  ScratchDatabase floor("insert_floor");
  if (!synced.get() || !floor.get()) {
    state.SkipWithError("no development database");
    return;
  }
  DiscardingSink sink;
  for (auto _ : state) {
    (void)chain::insert_block(chain.front(), *synced.get());
    node::SyncState sync;
    for (std::size_t i = 1; i < chain.size(); ++i) {
      sync.received_blocks.push_back({chain::clone_block(chain[i]), random_peer()});
    }
    node::SharedLedger ledger;
    ledger.apply(chain.front());
    node::KeptWriter kept(*synced.get(),
                          node::database_wait(*synced.get(), sink, std::chrono::milliseconds(0)));
    const node::SyncInputs inputs{*synced.get(), sink, std::nullopt, nullptr, ledger, kept};
    const auto start = Clock::now();
    auto done = node::sync_blocks(sync, inputs);
    const double took = seconds_since(start);
    // The kept ledger's writes land behind the stores, on the writer's thread.
    const bool kept_all = kept.settle(std::chrono::seconds(30));
    const double kept_took = seconds_since(start);
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
    if (sync.last_block.empty() ||
        sync.last_block.front().header.hash != chain.back().header.hash) {
      state.SkipWithError("held blocks not stored");
      break;
    }
    if (!kept_all) {
      state.SkipWithError("kept writes failed");
      break;
    }
    state.SetIterationTime(took);
    state.counters["blocks_per_s"] = kHeld / took;
    state.counters["kept_written_blocks_per_s"] = kHeld / kept_took;

    const auto floor_start = Clock::now();
    for (std::size_t i = 1; i < chain.size(); ++i) {
      (void)chain::insert_block(chain[i], *floor.get());
    }
    state.counters["insert_floor_blocks_per_s"] = kHeld / seconds_since(floor_start);
  }
}
BENCHMARK(BM_SyncBlocksOf1000Held)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
