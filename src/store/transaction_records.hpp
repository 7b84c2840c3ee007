// Emptying "transactions" (the pending transactions a node stored before it stopped) of those it
// has read back (raw_queries.hpp, read_pending_transactions).
// Safe to call from many threads at once. Blocking: the node awaits them through its offload
// (platform/runtime/offload.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "platform/mongo/client.hpp"
#include "src/records/transaction.hpp"

namespace store {

// Hashes go to one delete this many at a time: a dump may bring thousands of pending
// transactions, and each delete reads the index on `hash` once per hash.
inline constexpr std::size_t kTransactionsPerDelete = 1'000;

// Deletes every document whose `hash` is the hash of one of `transactions`, in deletes of
// kTransactionsPerDelete hashes; the first refused delete ends the work with the client's
// failure, the later ones untried.
std::expected<void, mongo::Error> delete_pending_transactions(
    const mongo::Database& db, std::span<const records::Transaction> transactions);

}  // namespace store
