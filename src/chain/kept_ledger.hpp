#pragma once
// The run's ledger (ledger.hpp) and its kept form beside the chain (src/store/kept_ledger.hpp):
// read at a start in place of a pass over the chain, written with each stored block.
//
// Blocking on the database: the node awaits these through its offload.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/chain/ledger.hpp"
#include "src/store/kept_ledger.hpp"

namespace chain {

// The head a kept form must have to cover the chain whose newest stored block is `newest` (none:
// the chain is empty, and so must the kept form be).
std::optional<store::KeptHead> head_of(std::span<const records::Block> newest);

// What a start finds: the kept ledger when its head is `head`, as a Ledger of its balances alone
// (on a chain with blocks, one that leaves the stored hashes in the store); otherwise none and why
// (missing, covering another block, or unreadable), for the log.
struct KeptRead {
  std::optional<Ledger> ledger;
  std::string why_not;
};
// Reads as many documents as there are wallets, whatever the chain's length. Failures: the
// store's kQuery and kCursor (a kept form it cannot read is a `why_not`).
std::expected<KeptRead, store::Error> read_kept_ledger(const mongo::Database& db,
                                                       const std::optional<store::KeptHead>& head);

// The kept ledger's change once `block` is stored and `ledger` has applied it: the balances of
// the wallets it names as `ledger` now gives them, its payouts' and transactions' hashes, and the
// block as the head.
store::KeptBlock kept_change(const Ledger& ledger, const records::Block& block);

// The hashes the block books: its three payouts' and its transactions'.
std::vector<std::string_view> booked_hashes(const records::Block& block);

}  // namespace chain
