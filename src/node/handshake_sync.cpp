#include "src/node/handshake_sync.hpp"

#include <bson/bson.h>

#include <algorithm>
#include <set>

#include "platform/runtime/task.hpp"
#include "src/base/write_log.hpp"
#include "src/node/loop_state.hpp"
#include "src/store/collections.hpp"
#include "src/store/documents.hpp"

namespace tools::syncer {
namespace {

// Reply blocks go to the database this many at a time: one round trip for a batch, where the
// reply may hand over thousands of blocks.
constexpr std::size_t kBlocksPerBatch = 1'000;

std::expected<void, std::string> insert_batch(const mongo::Database& db,
                                              std::vector<mongo::Document>& documents) {
  if (documents.empty()) return {};
  auto inserted = db.collection(store::kBlocks).insert_many(documents);
  documents.clear();
  if (!inserted) {
    return std::unexpected(std::string(kInsertHandshakeBlockFailed) + inserted.error().text);
  }
  return {};
}

// Inserts `blocks` in their order; on a block that cannot be converted, those before it are
// stored.
std::expected<void, std::string> store_blocks(const mongo::Database& db,
                                              const std::vector<const records::Block*>& blocks) {
  std::vector<mongo::Document> documents;
  for (const records::Block* block : blocks) {
    auto document = store::block_to_document(*block);
    if (!document) {
      if (auto stored = insert_batch(db, documents); !stored) return stored;
      return std::unexpected(std::string(kConvertBlockFailed) + document.error().text);
    }
    documents.push_back(std::move(*document));
    if (documents.size() == kBlocksPerBatch) {
      if (auto stored = insert_batch(db, documents); !stored) return stored;
    }
  }
  return insert_batch(db, documents);
}

// The header hashes of `blocks` that "Blocks" holds: one query per batch of hashes, so the work
// follows the reply's length, not its length times the chain's.
std::expected<std::set<std::string>, std::string> stored_hashes(
    const mongo::Database& db, const std::vector<records::Block>& blocks) {
  std::set<std::string> stored;
  for (std::size_t from = 0; from < blocks.size(); from += kBlocksPerBatch) {
    mongo::Array hashes;
    for (std::size_t i = from; i < std::min(blocks.size(), from + kBlocksPerBatch); ++i) {
      hashes.append_utf8(blocks[i].header.hash);
    }
    mongo::Document any_of;
    any_of.append_array("$in", hashes);
    mongo::Document filter;
    filter.append_document("header.hash", any_of);
    auto cursor = db.collection(store::kBlocks).find(filter);
    if (!cursor) {
      return std::unexpected(std::string(kInsertHandshakeBlockFailed) + cursor.error().text);
    }
    while (true) {
      auto next = cursor->next();
      if (!next) {
        return std::unexpected(std::string(kInsertHandshakeBlockFailed) + next.error().text);
      }
      if (!next->has_value()) break;
      bson_iter_t document;
      bson_iter_t hash;
      if (bson_iter_init(&document, (*next)->get()) &&
          bson_iter_find_descendant(&document, "header.hash", &hash) &&
          BSON_ITER_HOLDS_UTF8(&hash)) {
        std::uint32_t length = 0;
        const char* text = bson_iter_utf8(&hash, &length);
        stored.emplace(text, length);
      }
    }
  }
  return stored;
}

}  // namespace

std::expected<void, std::string> run_handshake_sync(const mongo::Database& db,
                                                    events::EventSink& sink,
                                                    const std::vector<records::Block>& blocks,
                                                    const BootstrapSettings& settings,
                                                    const std::stop_token& run_ended) {
  if (run_ended.stop_requested()) return {};
  std::vector<const records::Block*> all;
  for (const auto& block : blocks) all.push_back(&block);
  if (auto stored = store_blocks(db, all); !stored) return stored;
  if (run_ended.stop_requested()) return {};
  if (auto restored = bootstrap_from_dump(db, sink, settings); !restored) {
    return std::unexpected(std::string(kSyncingError) + restored.error());
  }
  auto there = stored_hashes(db, blocks);
  if (!there) return std::unexpected(there.error());
  std::vector<const records::Block*> missing;
  for (const auto& block : blocks) {
    // A hash the reply holds twice is stored once.
    if (there->insert(block.header.hash).second) missing.push_back(&block);
  }
  if (run_ended.stop_requested()) return {};
  return store_blocks(db, missing);
}

BootstrapSettings bootstrap_settings(const settings::Settings& node_settings) {
  BootstrapSettings settings;
  settings.service_url = node_settings.service_url;
  settings.database_uri = node_settings.database_uri;
  settings.request_timeout = node_settings.service_timeout;
  settings.stall_timeout = node_settings.service_timeout;
  settings.download_time_limit = node_settings.download_time_limit;
  settings.dump_max_output_bytes = node_settings.dump_max_output_bytes;
  settings.working_folder = node_settings.working_folder;
  return settings;
}

std::function<void(events::LoopState&, events::HandshakeSync)> handshake_sync_operation(
    boost::asio::any_io_executor executor) {
  return [executor](events::LoopState& state, events::HandshakeSync sync) {
    // Copies: the task ends with the run, after the loop's frame has begun to unwind.
    auto task = [](events::Offload offload, mongo::Database db,
                   std::shared_ptr<events::EventSink> sink, BootstrapSettings settings,
                   events::ExitProcess exit_process, runtime::Sender<events::NodeCommand> commands,
                   std::stop_token run_ended,
                   events::HandshakeSync reply) -> boost::asio::awaitable<void> {
      auto work = [&] { return run_handshake_sync(db, *sink, reply.blocks, settings, run_ended); };
      auto done = co_await offload.run(work);
      // The run this sync was for is over: there is no loop left to tell, and a failure of a
      // sync no one waits for is no reason to end the process.
      if (run_ended.stop_requested()) co_return;
      if (!done) {
        logging::write_log(done.error());
        exit_process(1);
        co_return;
      }
      if (!commands.send(events::SyncingBlocks{reply.is_alone})) {
        logging::write_log(std::string(kSendSyncingBlocksFailed));
        if (!run_ended.stop_requested()) exit_process(1);
      }
    };
    state.tasks.spawn(executor, task(state.in.offload, state.in.db, state.in.sink,
                                     bootstrap_settings(state.in.settings), state.in.exit_process,
                                     state.commands, state.tasks.run_ended(), std::move(sync)));
  };
}

}  // namespace tools::syncer
