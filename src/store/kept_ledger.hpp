// The ledger kept beside the chain (src/chain/ledger.hpp keeps it in memory): what a start reads
// in place of a pass over every stored block. Three collections of the node's own, which no dump
// restores (dump_files.hpp) and no peer writes:
//   "ledger"         one document per wallet, {"_id": its address text, "balance": the amount's
//                    text at 12 places}
//   "ledger_hashes"  one document per booked transaction and payout, {"hash": its hash text},
//                    along the unique index on `hash` (indexes.hpp)
//   "ledger_head"    one document, {"_id": "head", "hash": <text>, "number": Int64}: the newest
//                    block the other two cover
// The head is written after the rest and removed before it, so a write cut short (the process
// ended between a block's insert and the ledger's write, or half-way through it) leaves a head
// that is not the newest stored block, or none; a start that finds so rebuilds the ledger from
// the chain. Nothing here is taken for true unless its head names the newest stored block.
//
// Failures are kQuery with kQueryFailed, or kCursor with kCursorReadFailed, followed by the
// database client's message; kDeserialize with a text of what could not be read (a damaged kept
// form, which its caller rebuilds). Safe to call from many threads at once.
// Blocking: the node awaits them through its offload (platform/runtime/offload.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/store/store_error.hpp"

namespace store {

struct KeptHead {
  std::string hash;
  std::int64_t number = 0;
  bool operator==(const KeptHead&) const = default;
};

struct KeptBalance {
  records::WalletAddress wallet;
  records::Amount balance;
};

// The newest block the kept ledger covers; none when there is no head.
std::expected<std::optional<KeptHead>, Error> kept_ledger_head(const mongo::Database& db);

// Every kept balance, in the server's order; as many as there are wallets, whatever the chain's
// length.
std::expected<std::vector<KeptBalance>, Error> kept_balances(const mongo::Database& db);

// Which of `hashes` the kept ledger holds: one query along the hash index for each
// kBlocksPerBatch of them, each answered with the `hash` field alone.
std::expected<std::set<std::string>, Error> kept_hashes_among(
    const mongo::Database& db, std::span<const std::string_view> hashes);

// One stored block's change to the kept ledger: the balances it changed, as they now stand, the
// hashes it booked, and the block itself as the new head. It owns its data, so it may be written
// after the block is gone. Each write sets a value or adds a hash that may be there already, so a
// call cut short may run again whole.
struct KeptBlock {
  KeptHead head;
  std::vector<KeptBalance> balances;
  std::vector<std::string> hashes;
};
std::expected<void, Error> keep_block(const mongo::Database& db, const KeptBlock& block);

// A rebuild: clear_kept_ledger (the head first), then add_kept_hashes for the hashes as a pass
// meets them (the collection empty, kBlocksPerBatch or so at a time), then finish_kept_ledger with
// every balance and the head last.
std::expected<void, Error> clear_kept_ledger(const mongo::Database& db);
std::expected<void, Error> add_kept_hashes(const mongo::Database& db,
                                           std::span<const std::string> hashes);
std::expected<void, Error> finish_kept_ledger(const mongo::Database& db,
                                              std::span<const KeptBalance> balances,
                                              const std::optional<KeptHead>& head);

}  // namespace store
