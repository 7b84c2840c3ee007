// The connection to the chain database: "Marrowvale" on the MongoDB server at
// "mongodb://localhost:27017" (a setting: MARROWVALE_MONGODB_URI, when set and not empty, names
// another server), with the client options that address yields and the client's defaults for
// the rest.
//
// No command is sent: connecting succeeds whether or not a server listens, and a server that is
// down shows itself at the first operation on the handle. Each call makes a new client; the
// handle is cheap to copy, every copy shares that client, and the client lives until the last
// copy is gone. Safe to use from many threads at once. Connecting never blocks; every operation
// on the handle does (the node awaits them through its offload, platform/runtime/offload.hpp).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/store/store_error.hpp"

namespace store {

inline constexpr std::string_view kDatabaseUri = "mongodb://localhost:27017";
inline constexpr std::string_view kDatabaseName = "Marrowvale";
inline constexpr const char* kDatabaseUriVariable = "MARROWVALE_MONGODB_URI";

// The server address in force: the environment's setting, or kDatabaseUri.
std::string database_uri();

// Fails only when the client cannot be built: kConnection, "Database Connection Problem-(db-12)".
std::expected<mongo::Database, Error> connect_database();

// The same for another server address and database name (test suites use their own).
std::expected<mongo::Database, Error> connect_database_at(std::string_view uri,
                                                          std::string_view name);

// Whether a server answers at `uri`: a client for the address, then one ping through it. Fails
// with the client's text when no client can be built for `uri`, or with the ping's failure text.
// Blocking (up to the client's server-selection wait).
std::expected<void, std::string> ping_server(std::string_view uri);

// Whether `db`'s server answers a ping: any answer counts, a refusal included; only no server
// (no primary) within the client's selection wait does not. Blocking, as ping_server.
bool server_answers(const mongo::Database& db);

}  // namespace store
