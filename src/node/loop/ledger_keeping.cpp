/*
 * Ties together the stored chain, the run's ledger in memory and the queue of kept changes. A
 * block passes through them in that order, while the hash checks go the other way: the ledger is
 * asked first and the store only for what it leaves open.
 */
#include "src/node/loop/ledger_keeping.hpp"

#include "src/chain/block_making.hpp"
#include "src/chain/kept_ledger.hpp"

namespace node {

std::expected<void, std::string> store_and_book(const DatabaseWait& wait, const mongo::Database& db,
                                                SharedLedger& ledger, KeptWriter& kept,
                                                const records::Block& block,
                                                std::vector<records::Block>& newest) {
  // Returning here leaves the ledger without a block that was not stored.
  if (auto stored = wait.run([&] { return chain::store_block(block, db, newest); }); !stored) {
    return stored;
  }
  ledger.apply(block);
  // The change is read after apply, so it is made from a ledger that already counts this block.
  return kept.keep(
      ledger.read([&](const chain::Ledger& booked) { return chain::kept_change(booked, block); }));
}

std::expected<void, std::string> note_kept_hashes(const DatabaseWait& wait,
                                                  const mongo::Database& db, SharedLedger& ledger,
                                                  std::span<const std::string_view> hashes) {
  const SharedLedger::Questions asked = ledger.unanswered(hashes);
  if (asked.hashes.empty()) return {};
  auto kept = wait.run([&] { return store::kept_hashes_among(db, asked.hashes); });
  if (!kept) return std::unexpected(std::string(kStoredHashesFailed) + kept.error().text);
  // The questions go back with the answers: if 3 hashes were asked about and 1 is kept, the other
  // 2 can be noted as not stored.
  ledger.note_answers(asked, *kept);
  return {};
}

std::expected<void, std::string> note_block_hashes(const DatabaseWait& wait,
                                                   const mongo::Database& db, SharedLedger& ledger,
                                                   const records::Block& block) {
  return note_kept_hashes(wait, db, ledger, chain::booked_hashes(block));
}

}  // namespace node
