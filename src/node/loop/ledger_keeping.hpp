#pragma once
// The run's ledger kept beside the chain as blocks are stored (src/chain/kept_ledger.hpp), and
// the stored hashes a check asks the store about: a ledger read from its kept form holds the
// balances alone, so each check of transactions first notes which of their hashes (and a
// block's payout hashes) the kept ledger holds. Every database step waits out an outage (`wait`).
//
// Blocking on the database: the loop awaits them through its offload; block syncing calls them
// on the offload's thread.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/kept_writer.hpp"
#include "src/node/loop/shared_ledger.hpp"
#include "src/records/block.hpp"

namespace node {

// Stores `block` after `newest` (chain::store_block, which keeps `newest` true), books it in the
// run's ledger and queues the ledger's change, with the block as the kept form's head, to `kept`
// (kept_writer.hpp), which writes it later. The store comes first: a process that ends before
// the change is written leaves a head older than the newest block, which the next start
// rebuilds. Fails with the store's text, or with KeptWriter::keep's (kKeepLedgerFailed + the
// client's message: an earlier kept write found the database gone).
std::expected<void, std::string> store_and_book(const DatabaseWait& wait, const mongo::Database& db,
                                                SharedLedger& ledger, KeptWriter& kept,
                                                const records::Block& block,
                                                std::vector<records::Block>& newest);

// Notes in the run's ledger which of `hashes` the kept ledger holds. Only the hashes the run's
// ledger cannot answer for are asked about (SharedLedger::unanswered): none booked this run,
// none noted stored, none answered "not stored" before; when none is left the store is not
// asked. Fails with kStoredHashesFailed + the client's message.
std::expected<void, std::string> note_kept_hashes(const DatabaseWait& wait,
                                                  const mongo::Database& db, SharedLedger& ledger,
                                                  std::span<const std::string_view> hashes);

// note_kept_hashes for what a block's check asks: its payouts' and transactions' hashes.
std::expected<void, std::string> note_block_hashes(const DatabaseWait& wait,
                                                   const mongo::Database& db, SharedLedger& ledger,
                                                   const records::Block& block);

inline constexpr std::string_view kStoredHashesFailed = "Failed to look up stored hashes: ";

}  // namespace node
