// The persons of the chain database ("persons", the balances a restored dump brings), read by
// wallet along the index on `wallet`, on the decoded road, with the failures of relays.hpp:
// kQuery with kQueryFailed and kCursor with kCursorReadFailed, each followed by the database
// client's message, and kDeserialize with the reader's message alone.
// Changes nothing. Safe to call from many threads at once.
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/records/network.hpp"
#include "src/store/store_error.hpp"

namespace store {

// The person whose `wallet` is exactly `wallet`, or std::nullopt.
std::expected<std::optional<records::Person>, Error> find_person(const mongo::Database& db,
                                                                 std::string_view wallet);

}  // namespace store
