#include "src/tools/syncer/handshake_sync.hpp"

#include "platform/runtime/task.hpp"
#include "src/events/loop_state.hpp"
#include "src/log/write_log.hpp"
#include "src/store/collections.hpp"
#include "src/store/documents.hpp"

namespace tools::syncer {
namespace {

std::expected<void, std::string> store_block(const mongo::Database& db,
                                             const records::Block& block) {
  auto document = store::block_to_document(block);
  if (!document) return std::unexpected(std::string(kConvertBlockFailed) + document.error().text);
  if (auto inserted = db.collection(store::kBlocks).insert_one(*document); !inserted) {
    return std::unexpected(std::string(kInsertHandshakeBlockFailed) + inserted.error().text);
  }
  return {};
}

std::expected<bool, std::string> is_stored(const mongo::Database& db, const records::Block& block) {
  mongo::Document by_hash;
  by_hash.append_utf8("header.hash", block.header.hash);
  auto found = db.collection(store::kBlocks).find_one(by_hash);
  if (!found) return std::unexpected(std::string(kInsertHandshakeBlockFailed) + found.error().text);
  return found->has_value();
}

}  // namespace

std::expected<void, std::string> run_handshake_sync(const mongo::Database& db,
                                                    events::EventSink& sink,
                                                    const std::vector<records::Block>& blocks,
                                                    const BootstrapSettings& settings) {
  for (const auto& block : blocks) {
    if (auto stored = store_block(db, block); !stored) return stored;
  }
  if (auto restored = bootstrap_from_dump(db, sink, settings); !restored) {
    return std::unexpected(std::string(kSyncingError) + restored.error());
  }
  for (const auto& block : blocks) {
    auto there = is_stored(db, block);
    if (!there) return std::unexpected(there.error());
    if (*there) continue;
    if (auto stored = store_block(db, block); !stored) return stored;
  }
  return {};
}

BootstrapSettings bootstrap_settings(const settings::Settings& node_settings) {
  BootstrapSettings settings;
  settings.service_url = node_settings.service_url;
  settings.database_uri = node_settings.database_uri;
  settings.request_timeout = node_settings.service_timeout;
  settings.stall_timeout = node_settings.service_timeout;
  settings.download_time_limit = node_settings.download_time_limit;
  settings.working_folder = node_settings.working_folder;
  return settings;
}

std::function<void(events::LoopState&, events::HandshakeSync)> handshake_sync_operation(
    boost::asio::any_io_executor executor) {
  return [executor](events::LoopState& state, events::HandshakeSync sync) {
    // Copies: the task may outlive the run.
    auto task = [](events::Offload offload, mongo::Database db,
                   std::shared_ptr<events::EventSink> sink, BootstrapSettings settings,
                   events::ExitProcess exit_process, runtime::Sender<events::NodeCommand> commands,
                   events::HandshakeSync reply) -> boost::asio::awaitable<void> {
      auto work = [&] { return run_handshake_sync(db, *sink, reply.blocks, settings); };
      auto done = co_await offload.run(work);
      if (!done) {
        logging::write_log(done.error());
        exit_process(1);
        co_return;
      }
      if (!commands.send(events::SyncingBlocks{reply.is_alone})) {
        logging::write_log(std::string(kSendSyncingBlocksFailed));
        exit_process(1);
      }
    };
    runtime::spawn(executor, task(state.in.offload, state.in.db, state.in.sink,
                                  bootstrap_settings(state.in.settings), state.in.exit_process,
                                  state.commands, std::move(sync)));
  };
}

}  // namespace tools::syncer
