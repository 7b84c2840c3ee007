#pragma once
// Working off what the start-up sync held back: the validators of held sync messages, the held
// departures, and the held blocks, ordered into one chain that continues the newest stored block,
// checked and stored.
//
// sort_blocks: "Sorting Blocks..."; the held blocks indexed by their `previous` (a later block
// naming the same `previous` replaces an earlier one); from the newest block's hash the chain is
// walked through the index and becomes the held list, in order; blocks the walk does not reach
// are dropped; "Blocks Sorted". When no held block continues the newest block, or there is no
// newest block to continue, kMissedBlocks and the held list stays as it was.
//
// sync_blocks, with the loop's SyncState, whose `last_block` is the newest stored block
// (the loop loads it after the start-up sync's restore): "Syncing blocks…"; each held sync message
// is registered (a failure is returned; the loop ends the process on it); each held departure is
// applied (its validator deleted, "<peer> left", a document in "outnodes", the peer out of
// `announced_peers`) and the held departures are cleared, so a later run does not apply and
// announce them again; held blocks stored already (by header hash: a dump newer than the gossip
// holds them) are dropped, and so are those of producers "validators" does not hold, each with
// "wrong block recieved from <producer>, cause: " and chain's kUnregistered in the log (with no
// leader known yet they would be taken from anyone, one of them in place of the real block of
// its number); with two or more left they are sorted; then each held block is checked
// (chain::check_block, against `ledger`), stored as `last_block` (chain::store_block) and applied
// to `ledger`, its producer's waiting set, the block handed to `book` (the mempool and balance
// bookkeeping of an accepted block); the first rejection is remembered and the run goes on;
// "pull validators..."; every stored validator joins `announced_peers`. The result is the first
// rejection (the held blocks stay), else the held blocks are cleared and the result is success.
// A producer's wallet that cannot be read is kQueryValidatorsFailed.
//
// Each read and store is one that may run twice, and waits for a database that is away
// (database_wait.hpp) before its failure counts.
//
// Blocking on the database: the loop runs it off the coroutine threads and waits for it.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/base/event_sink.hpp"
#include "src/node/loop/shared_ledger.hpp"
#include "src/node/loop/sync_state.hpp"

namespace node {

inline constexpr std::string_view kMissedBlocks =
    "You missed some blocks in syncing process! please try again later with stable connection";
inline constexpr std::string_view kQueryBlockFailed = "Error querying block from database";
inline constexpr std::string_view kInsertBlockFailed =
    "Error while inserting new block to database-(generator/block/message 67)";
inline constexpr std::string_view kQueryValidatorsFailed = "Error while querying validators";
inline constexpr std::string_view kSyncMessageFailed =
    "Error handling sync message in syncing blocks: ";

std::expected<void, std::string> sort_blocks(SyncState& state, base::EventSink& sink);

struct SyncInputs {
  const mongo::Database& db;
  base::EventSink& sink;
  std::optional<records::PeerId> leader;  // the expected producer, if any
  // The bookkeeping of a block that was checked and stored.
  std::function<void(const records::Block&)> book;
  // What the stored chain holds; each held block is checked against it and applied once stored.
  SharedLedger& ledger;
  // How long each step waits for a database that does not answer (database_wait.hpp); 0: none.
  std::chrono::milliseconds db_outage_limit{0};
};

std::expected<void, std::string> sync_blocks(SyncState& state, const SyncInputs& in);

}  // namespace node
