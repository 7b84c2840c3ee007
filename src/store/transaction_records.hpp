// Emptying "transactions" (the pending transactions a node stored before it stopped) of those it
// has read back (raw_queries.hpp, read_pending_transactions).
// Safe to call from many threads at once. Blocking: the node awaits it through its offload
// (platform/runtime/offload.hpp).
#pragma once

#include <expected>
#include <span>

#include "platform/mongo/client.hpp"
#include "src/records/transaction.hpp"

namespace store {

// Deletes, transaction by transaction, every document whose `hash` is that transaction's hash;
// the first refused delete ends the work with the client's failure, the later ones untried.
std::expected<void, mongo::Error> delete_pending_transactions(
    const mongo::Database& db, std::span<const records::Transaction> transactions);

}  // namespace store
