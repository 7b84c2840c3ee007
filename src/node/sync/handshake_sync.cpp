#include "src/node/sync/handshake_sync.hpp"

#include <set>

#include "platform/runtime/task.hpp"
#include "src/base/write_log.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/loop_state.hpp"
#include "src/store/blocks.hpp"

namespace node {
namespace {

// Inserts `blocks` in their order; on a block that cannot be converted, those before it are
// stored.
std::expected<void, std::string> store_blocks(const mongo::Database& db,
                                              const std::vector<const records::Block*>& blocks) {
  auto stored = store::insert_blocks(db, blocks);
  if (!stored) {
    return std::unexpected(std::string(stored.error().kind == store::ErrorKind::kConversion
                                           ? kConvertBlockFailed
                                           : kInsertHandshakeBlockFailed) +
                           stored.error().text);
  }
  return {};
}

// Stores each block of `blocks` that "Blocks" lacks, in their order; a hash the list holds twice
// is stored once. Safe to run again: what an earlier run stored is looked up, not stored twice.
std::expected<void, std::string> store_missing(const mongo::Database& db,
                                               const std::vector<records::Block>& blocks) {
  auto there = store::stored_block_hashes(db, blocks);
  if (!there) {
    return std::unexpected(std::string(kInsertHandshakeBlockFailed) + there.error().text);
  }
  std::vector<const records::Block*> missing;
  for (const auto& block : blocks) {
    if (there->insert(block.header.hash).second) missing.push_back(&block);
  }
  return store_blocks(db, missing);
}

}  // namespace

std::expected<void, std::string> run_handshake_sync(const mongo::Database& db,
                                                    base::EventSink& sink,
                                                    const std::vector<records::Block>& blocks,
                                                    const BootstrapSettings& settings,
                                                    const std::stop_token& run_ended) {
  const DatabaseWait wait = database_wait(db, sink, settings.db_outage_limit);
  if (run_ended.stop_requested()) return {};
  if (auto stored = wait.run([&] { return store_missing(db, blocks); }); !stored) return stored;
  if (run_ended.stop_requested()) return {};
  // Every step of the bootstrap starts afresh (its folders emptied, each collection restored
  // with --drop), so a bootstrap a database outage failed runs again whole.
  auto restored = wait.run([&] { return bootstrap_from_dump(db, sink, settings); });
  if (!restored) return std::unexpected(std::string(kSyncingError) + restored.error());
  if (run_ended.stop_requested()) return {};
  return wait.run([&] { return store_missing(db, blocks); });
}

BootstrapSettings bootstrap_settings(const base::Settings& node_settings) {
  BootstrapSettings settings;
  settings.service_url = node_settings.service_url;
  settings.database_uri = node_settings.database_uri;
  settings.request_timeout = node_settings.service_timeout;
  settings.stall_timeout = node_settings.service_timeout;
  settings.download_time_limit = node_settings.download_time_limit;
  settings.dump_max_output_bytes = node_settings.dump_max_output_bytes;
  settings.dump_max_download_bytes = node_settings.dump_max_download_bytes;
  settings.working_folder = node_settings.working_folder;
  settings.db_outage_limit = node_settings.db_outage_limit;
  return settings;
}

void start_handshake_sync(LoopState& state, HandshakeSync reply) {
  // Copies: the task ends with the run, after the loop's frame has begun to unwind.
  // The writer is the run's: a sync that outlives the run's frame finds it gone.
  auto task = [](runtime::Offload offload, mongo::Database db,
                 std::shared_ptr<base::EventSink> sink, BootstrapSettings settings,
                 ExitProcess exit_process, runtime::Sender<NodeCommand> commands,
                 std::stop_token run_ended, std::weak_ptr<KeptWriter> writer,
                 HandshakeSync sync) -> boost::asio::awaitable<void> {
    auto work = [&] {
      // A restore may follow: the kept changes queued before it land first, or are dropped.
      if (auto kept = writer.lock()) kept->settle(settings.db_outage_limit);
      return run_handshake_sync(db, *sink, sync.blocks, settings, run_ended);
    };
    auto done = co_await offload.run(work);
    // The run this sync was for is over: there is no loop left to tell, and a failure of a
    // sync no one waits for is no reason to end the process.
    if (run_ended.stop_requested()) co_return;
    if (!done) {
      base::write_log(done.error());
      exit_process(1);
      co_return;
    }
    if (!commands.send(SyncingBlocks{sync.is_alone})) {
      base::write_log(std::string(kSendSyncingBlocksFailed));
      if (!run_ended.stop_requested()) exit_process(1);
    }
  };
  state.tasks.spawn(state.executor,
                    task(state.in.offload, state.in.db, state.in.sink,
                         bootstrap_settings(state.in.settings), state.in.exit_process,
                         state.commands, state.tasks.run_ended(), state.kept, std::move(reply)));
}

}  // namespace node
