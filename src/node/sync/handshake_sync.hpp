#pragma once
// The handshake sync of a node that joins a network with a chain: the blocks of the relay's
// handshake reply stored, the chain dump restored, and SyncingBlocks sent to the event loop.
//
// run_handshake_sync (blocking): each block of the reply, in reply order, inserted into "Blocks"
// ("Failed to convert block to document: " / "Failed to insert block: " + reason; the blocks
// before a failed one stay stored), a hash the reply holds twice once (the hash index is
// unique); the bootstrap ("Syncing error: " + its text). Each step may run twice and waits for a
// database that is away (database_wait.hpp, settings.db_outage_limit). The restore
// replaces "Blocks" with the dump's, which may lack the newer blocks of the reply while their
// hashes stay known to the loop (so gossip would never bring them again): each reply block that
// the restored "Blocks" lacks is stored again, so each is there exactly once. The reply may hold
// the whole chain, so its blocks go to the database and are looked up there in batches of a
// thousand, never one query per block (on a server without an index on the hash each lookup
// reads the whole chain).
//
// `run_ended` is read between the steps: once the run the sync serves has ended, the steps not
// yet begun are left out (a bootstrap under way runs to its end) and the sync answers success.
//
// start_handshake_sync: the node's spawn_handshake_sync. The task, one of the run's
// (LoopState::tasks) on the loop's executor, runs the above off the loop's threads; a failure is
// logged and ends the process with code 1, as does a closed command channel ("Failed to send
// SyncingBlocks command"); otherwise it sends SyncingBlocks with the reply's is_alone. The loop
// does not wait for it, but the run's end does: once the run has ended, the task ends quietly
// whatever the sync answered, and a send refused because the run closed its channel is only logged.

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/settings.hpp"
#include "src/node/bootstrap/bootstrap.hpp"
#include "src/node/loop/chain_operations.hpp"

namespace node {

inline constexpr std::string_view kConvertBlockFailed = "Failed to convert block to document: ";
inline constexpr std::string_view kInsertHandshakeBlockFailed = "Failed to insert block: ";
inline constexpr std::string_view kSyncingError = "Syncing error: ";
inline constexpr std::string_view kSendSyncingBlocksFailed = "Failed to send SyncingBlocks command";

std::expected<void, std::string> run_handshake_sync(const mongo::Database& db,
                                                    base::EventSink& sink,
                                                    const std::vector<records::Block>& blocks,
                                                    const BootstrapSettings& settings,
                                                    const std::stop_token& run_ended = {});

// The node's BootstrapSettings from its settings.
BootstrapSettings bootstrap_settings(const base::Settings& node_settings);

void start_handshake_sync(LoopState& state, HandshakeSync reply);

}  // namespace node
