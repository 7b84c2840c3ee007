// The writes and checks of the relay collections: "relay" (the relays the node is connected to or
// dialling) and "relays" (the relays it knows of). Their reads as records are in
// record_queries.hpp. Each answers the database client's failure as it stands, for the caller to
// report in its own words; nothing is retried.
// Safe to call from many threads at once. Blocking: the node awaits them through its offload
// (platform/runtime/offload.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "platform/mongo/document.hpp"
#include "src/records/network.hpp"

namespace store {

// The filter {"addr": {"$regex": <text>}} that matches a relay whose `addr` holds `text`
// anywhere, every character of `text` taken literally (regular-expression characters escaped).
mongo::Document addr_contains(std::string_view text);

// How many documents `collection` ("relay" or "relays") holds.
std::expected<std::int64_t, mongo::Error> count_relays(const mongo::Database& db,
                                                       std::string_view collection);

// Whether `collection` holds a document whose `wallet` is `wallet`, or any document at all.
std::expected<bool, mongo::Error> holds_relay_with_wallet(const mongo::Database& db,
                                                          std::string_view collection,
                                                          std::string_view wallet);
std::expected<bool, mongo::Error> holds_any_relay(const mongo::Database& db,
                                                  std::string_view collection);

// One document, or one insert of all of them, in their document form (documents.hpp).
std::expected<void, mongo::Error> insert_relay(const mongo::Database& db,
                                               std::string_view collection,
                                               const records::Relay& relay);
std::expected<void, mongo::Error> insert_relays(const mongo::Database& db,
                                                std::string_view collection,
                                                std::span<const records::Relay> relays);

// Sets `peerid` to `peer` in the first document of "relay" whose `wallet` is `wallet`; a wallet
// no document holds changes nothing and is no failure.
std::expected<void, mongo::Error> set_relay_peerid(const mongo::Database& db,
                                                   std::string_view wallet, std::string_view peer);

// Each deletes the first document of `collection` that matches and answers how many it deleted
// (0 or 1): the one whose `peerid` is `peer`, whose `addr` is `addr`, or whose `addr` holds
// `text` (addr_contains).
std::expected<std::int64_t, mongo::Error> delete_relay_with_peer(const mongo::Database& db,
                                                                 std::string_view collection,
                                                                 std::string_view peer);
std::expected<std::int64_t, mongo::Error> delete_relay_at(const mongo::Database& db,
                                                          std::string_view collection,
                                                          std::string_view addr);
std::expected<std::int64_t, mongo::Error> delete_relay_whose_addr_contains(
    const mongo::Database& db, std::string_view collection, std::string_view text);

// Empties `collection`; answers how many documents it deleted.
std::expected<std::int64_t, mongo::Error> delete_all_relays(const mongo::Database& db,
                                                            std::string_view collection);

}  // namespace store
