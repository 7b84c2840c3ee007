#pragma once
// The run's ledger at the start of a run and after the start-up sync has stored the handshake's
// blocks or restored a dump. From then on each stored block is applied to it and to its kept form
// (src/node/loop/ledger_keeping.hpp).
//
// A start reads the kept form (src/chain/kept_ledger.hpp) when its head is the newest stored
// block, in time that does not grow with the chain; where it is missing or stale the log says so
// ("Rebuilding the ledger from the chain: " + why) and the ledger is rebuilt. A rebuild, and every
// restore, reads the chain in one pass of the fields the ledger books
// (store::for_each_stored_booking) and writes the kept form anew, the head last: whatever a
// restored dump brought, the balances are the chain's. The pass is a store operation like the
// others: a database that goes away during it is waited for (`wait`), and the pass and the
// writes start over once it answers.
//
// The chain decides: where the restored "persons" give the own wallet another balance than the
// chain does, the log says so ("Balance of <wallet> in persons is <a>, the chain gives <b>") and
// the rule goes by the chain. A stored document that is no Block, and a block the ledger cannot
// book (chain::Ledger::apply), are left out with a log line.
// Fails with the store's text when the chain or the kept form cannot be read or written.
//
// Blocking on the database: the loop awaits it through its offload.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/chain/ledger.hpp"
#include "src/node/loop/database_wait.hpp"

namespace node {

inline constexpr std::string_view kRebuildingLedger = "Rebuilding the ledger from the chain: ";
inline constexpr std::string_view kLedgerRebuilt = "Ledger rebuilt, blocks read: ";
// The `why` of a rebuild after the start-up sync stored blocks and restored a dump.
inline constexpr std::string_view kAfterRestore = "the start-up sync stored blocks";

// The ledger at a run's start, on the chain whose newest stored block is `newest` (none or one).
std::expected<chain::Ledger, std::string> load_ledger(const mongo::Database& db,
                                                      const records::WalletAddress& own,
                                                      std::span<const records::Block> newest,
                                                      const DatabaseWait& wait);

// What a run's start reads before it can check a transaction: the newest stored block into
// `newest` (chain::reload_newest) and the ledger on it (load_ledger).
std::expected<chain::Ledger, std::string> start_on_chain(const mongo::Database& db,
                                                         const records::WalletAddress& own,
                                                         std::vector<records::Block>& newest,
                                                         const DatabaseWait& wait);

// The ledger read anew from the whole chain, holding every stored hash it booked, and its kept
// form written with `newest` as the head; the log has kRebuildingLedger + `why` before and
// kLedgerRebuilt + the blocks read after.
std::expected<chain::Ledger, std::string> rebuild_ledger(const mongo::Database& db,
                                                         const records::WalletAddress& own,
                                                         std::span<const records::Block> newest,
                                                         const DatabaseWait& wait,
                                                         std::string_view why);

// Logs "Balance of <wallet> in <source> is <reported>, the chain gives <held>" when the two differ.
void log_balance_disagreement(std::string_view source, const records::WalletAddress& wallet,
                              const records::Amount& reported, const records::Amount& held);

}  // namespace node
