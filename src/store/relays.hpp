// The two relay lists of the chain database: the relays the node is connected to or dialling
// ("relay") and the relays it knows of ("relays"). Their reads as records are on the decoded road
// and report every failure as a value (decoded_queries.hpp): kQuery with kQueryFailed, kCursor with
// kCursorReadFailed, each followed by the database client's message, and kDeserialize with the
// reader's message alone (what get_relays shows after its prefix). The writes and checks answer
// the database client's failure as it stands, for the caller to report in its own words. Nothing
// is retried.
// Safe to call from many threads at once. Blocking: the node awaits them through its offload
// (platform/runtime/offload.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/network.hpp"
#include "src/store/store_error.hpp"

namespace store {

enum class RelayList {
  kInUse,  // "relay": the relays the node is connected to or dialling
  kKnown,  // "relays": the relays the node knows of
};

// Every relay of `list`, in the server's order.
std::expected<std::vector<records::Relay>, Error> find_relays(const mongo::Database& db,
                                                              RelayList list);

// The relays of `list` whose `addr` holds `text` anywhere, every character of `text` taken
// literally (the filter {"addr": {"$regex": <text, its regular-expression characters escaped>}}).
std::expected<std::vector<records::Relay>, Error> find_relays_whose_addr_contains(
    const mongo::Database& db, RelayList list, std::string_view text);

// The relays of `list` that read, in the server's order, for a caller that only picks among them
// and has a relay of its own to fall back on: a document that does not read is left out, a cursor
// that fails ends the list with what was read, a failing query gives none.
std::vector<records::Relay> readable_relays(const mongo::Database& db, RelayList list);

// How many documents `list` holds.
std::expected<std::int64_t, mongo::Error> count_relays(const mongo::Database& db, RelayList list);

// Whether `list` holds a document whose `wallet` is `wallet`, or any document at all.
std::expected<bool, mongo::Error> holds_relay_with_wallet(const mongo::Database& db, RelayList list,
                                                          std::string_view wallet);
std::expected<bool, mongo::Error> holds_any_relay(const mongo::Database& db, RelayList list);

// One document, or one insert of all of them, in their document form (documents.hpp).
std::expected<void, mongo::Error> insert_relay(const mongo::Database& db, RelayList list,
                                               const records::Relay& relay);
std::expected<void, mongo::Error> insert_relays(const mongo::Database& db, RelayList list,
                                                std::span<const records::Relay> relays);

// Sets `peerid` to `peer` in the first relay in use whose `wallet` is `wallet`; a wallet no
// document holds changes nothing and is no failure.
std::expected<void, mongo::Error> set_relay_peerid(const mongo::Database& db,
                                                   std::string_view wallet, std::string_view peer);

// Each deletes the first document of `list` that matches and answers how many it deleted (0 or
// 1): the one whose `peerid` is `peer`, whose `addr` is `addr`, or whose `addr` holds `text` (as
// find_relays_whose_addr_contains matches).
std::expected<std::int64_t, mongo::Error> delete_relay_with_peer(const mongo::Database& db,
                                                                 RelayList list,
                                                                 std::string_view peer);
std::expected<std::int64_t, mongo::Error> delete_relay_at(const mongo::Database& db, RelayList list,
                                                          std::string_view addr);
std::expected<std::int64_t, mongo::Error> delete_relay_whose_addr_contains(
    const mongo::Database& db, RelayList list, std::string_view text);

// Empties `list`; answers how many documents it deleted.
std::expected<std::int64_t, mongo::Error> delete_all_relays(const mongo::Database& db,
                                                            RelayList list);

}  // namespace store
