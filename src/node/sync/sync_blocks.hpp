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
// is registered; each held departure is applied (its validator deleted, "<peer> left", a document
// in "outnodes", the peer out of `announced_peers`) and the held departures are cleared, so a
// later run does not apply and announce them again; held blocks stored already (by header hash:
// a dump newer than the gossip holds them) are dropped. The held blocks came from gossip, from
// anyone: each that is not its producer's is dropped with "wrong block recieved from <producer>,
// cause: " and the rejection in the log, before the ordering, where one would stand in for the
// real block of its number (with no leader known yet it would be taken from anyone): those of
// producers "validators" does not hold (chain's kUnregistered), and those that fail
// chain::find_body_rejection against the producer's registered wallet (a header naming a
// registered producer is one anyone can write). With two or more left they are sorted; when
// nothing continues the newest block, kMissedBlocks goes to the log and all of them are dropped.
// Then each held block is checked (chain::check_block, against `ledger`), stored as `last_block`
// (chain::store_block) and applied to `ledger`, its producer's waiting set, the block handed to
// `book` (the mempool and balance bookkeeping of an accepted block); a rejected one is dropped
// with the same log line and the run goes on. The held blocks are cleared; "pull validators...";
// every stored validator joins `announced_peers`.
//
// The result: how many held blocks were dropped for not continuing the chain (left out by the
// ordering, refused by the order check, or refused behind a dropped one), a sign that the node
// missed blocks or holds another chain than the network's, on which its caller asks the relay for
// its chain; and the hash of the highest-numbered of them past the block after the newest stored
// one. A failure is the node's own, never a block's: a database read or store (a producer's wallet
// that cannot be read is kQueryValidatorsFailed), or a held sync message that could not be
// registered.
//
// Each read and store is one that may run twice, and waits for a database that is away
// (database_wait.hpp) before its failure counts.
//
// Blocking on the database: the loop runs it off the coroutine threads and waits for it.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/base/event_sink.hpp"
#include "src/node/loop/kept_writer.hpp"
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
  // Where the kept change of each stored block goes (kept_writer.hpp).
  KeptWriter& kept;
  // How long each step waits for a database that does not answer (database_wait.hpp); 0: none.
  std::chrono::milliseconds db_outage_limit{0};
};

// What block syncing dropped that its caller acts on (above).
struct HeldBlocksOutcome {
  std::size_t unfit = 0;
  std::optional<std::string> unfit_ahead;
};

std::expected<HeldBlocksOutcome, std::string> sync_blocks(SyncState& state, const SyncInputs& in);

}  // namespace node
