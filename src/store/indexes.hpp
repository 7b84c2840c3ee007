// The indexes behind every query the node makes per block or per message, so that none costs
// more on a long chain than on a short one: on "Blocks" "header.number" ("header_number", the
// newest-first reads) and "header.hash" ("header_hash", a block looked up by hash); on
// "validators" "peerid" and "waiting" (a producer's wallet and counter, the smallest counter and
// the leader's candidates); on "persons" "wallet" (a balance); on "relays" "wallet" (a relay
// announcement); on "outnodes" "peerid" (a validator announcement from a peer that left); on
// "transactions" "hash" (the pending transactions deleted once read). The block hash index is
// unique: a hash names one block, so the server refuses to store a block twice (kDuplicateKey).
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <expected>

#include "platform/mongo/client.hpp"

namespace store {

// Made where the chain database is set up or wiped and after a restore; an index existing already
// is no failure. Where the unique index cannot be made (a restored or older store holds blocks
// that share a hash, or a plain index of that name) a plain one is made in its place, the others
// follow, and the unique index's refusal is the answer; any other failure ends the making.
std::expected<void, mongo::Error> create_chain_indexes(const mongo::Database& db);

}  // namespace store
