// Queries that read relays, validators and persons on the decoded road and report every failure
// as a value, so that no caller has to assume that a stored document reads. Each looks its
// collection up by name at every call and changes nothing.
//
// Failures carry texts their callers pass on:
//   kQuery        kQueryFailed followed by the database client's message
//   kCursor       kCursorReadFailed followed by the database client's message
//   kDeserialize  the reader's message alone (for relays, what get_relays shows after its prefix)
// Safe to call from many threads at once.
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/network.hpp"
#include "src/store/store_error.hpp"

namespace store {

// Every relay of `collection` ("relay" or "relays") matching `filter`, in the server's order.
std::expected<std::vector<records::Relay>, Error> find_relays(
    const mongo::Database& db, std::string_view collection,
    const mongo::Document& filter = mongo::Document());

// The relays of `collection` that read, in the server's order, for a caller that only picks
// among them and has a relay of its own to fall back on: a document that does not read is left
// out, a cursor that fails ends the list with what was read, a failing query gives none.
std::vector<records::Relay> readable_relays(const mongo::Database& db, std::string_view collection);

// Every validator of "validators" matching `filter`, in the server's order.
std::expected<std::vector<records::Validator>, Error> find_validators(
    const mongo::Database& db, const mongo::Document& filter = mongo::Document());

// The person of "persons" whose `wallet` is exactly `wallet`, or std::nullopt.
std::expected<std::optional<records::Person>, Error> find_person(const mongo::Database& db,
                                                                 std::string_view wallet);

}  // namespace store
