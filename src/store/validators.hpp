// The validators of the chain database: "validators" (the peers that take turns making blocks,
// each with its `waiting` counter) and "outnodes" (the peers that have left). The reads as records
// are on the decoded road and report every failure as a value, with the texts of relays.hpp; the
// other operations answer the database client's failure as it stands, for the caller to report in
// its own words. Every lookup by peer or counter is along the indexes on `peerid` and `waiting`.
// Safe to call from many threads at once. Blocking: the node awaits them through its offload
// (platform/runtime/offload.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/network.hpp"
#include "src/store/read_error.hpp"
#include "src/store/store_error.hpp"

namespace store {

// Every validator, in the server's order; a document that is no Validator fails the read.
std::expected<std::vector<records::Validator>, Error> find_validators(const mongo::Database& db);

// The validators whose `peerid` is `peer`, in the server's order, read as find_validators reads.
std::expected<std::vector<records::Validator>, Error> validators_with_peer(
    const mongo::Database& db, const records::PeerId& peer);

// The wallet registered for `peer`: the first of validators_with_peer's, or none when no
// validator names the peer.
std::expected<std::optional<records::WalletAddress>, Error> registered_wallet(
    const mongo::Database& db, const records::PeerId& peer);

// The smallest `waiting` of "validators", as $min over the whole collection gives it for counters
// that are no arrays (a validator without one, or with null, counts for nothing), read along the
// index on `waiting`:
// {"$match": {"waiting": {"$ne": null}}}, {"$sort": {"waiting": 1}}, {"$limit": 1}, then
// {"$group": {"_id": null, "minWaiting": {"$min": "$waiting"}}} over that one validator.
std::vector<mongo::Document> smallest_waiting_pipeline();

// `value` is std::nullopt when no validator is stored, and also when there is no Int64 minimum
// (`unreadable`: a minimum of another type, or validators none of which has a counter, which a
// second read of any one validator tells apart from none).
struct SmallestWaiting {
  std::optional<std::int64_t> value;
  bool unreadable = false;
};
// Failures: kQuery (the aggregation, or the second read), kCursor (its result), each with the
// client's message.
std::expected<SmallestWaiting, Error> smallest_waiting(const mongo::Database& db);

// The validators whose `waiting` is `waiting`, in the server's order. A document that is no
// Validator is left out and its refusal kept, in order; a cursor that fails ends the list with
// what was read. Failure: kQuery (the find) with the client's message.
struct ValidatorsRead {
  std::vector<records::Validator> read;
  std::vector<ReadError> refusals;
};
std::expected<ValidatorsRead, Error> validators_waiting(const mongo::Database& db,
                                                        std::int64_t waiting);

// Whether "validators", or "outnodes", holds a document whose `peerid` is `peer`.
std::expected<bool, mongo::Error> holds_validator(const mongo::Database& db,
                                                  const records::PeerId& peer);
std::expected<bool, mongo::Error> holds_outnode(const mongo::Database& db,
                                                const records::PeerId& peer);

// One insert of `validator`'s document form; no check for one with the same peer id.
std::expected<void, mongo::Error> insert_validator(const mongo::Database& db,
                                                   const records::Validator& validator);

// One insert of {"peerid": <peer>} into "outnodes"; no check for one with the same peer id.
std::expected<void, mongo::Error> insert_outnode(const mongo::Database& db,
                                                 const records::PeerId& peer);

// Sets `waiting` of the first validator whose `peerid` is `peer`; a peer no document holds
// changes nothing and is no failure.
std::expected<void, mongo::Error> set_validator_waiting(const mongo::Database& db,
                                                        const records::PeerId& peer,
                                                        std::int64_t waiting);

// A peer that leaves: the first validator whose `peerid` is `peer` is deleted (none is no
// failure), then the peer is recorded in "outnodes" (insert_outnode). Fails when the delete
// fails, recording nothing; otherwise answers whether the peer was recorded.
std::expected<bool, mongo::Error> record_departure(const mongo::Database& db,
                                                   const records::PeerId& peer);

}  // namespace store
