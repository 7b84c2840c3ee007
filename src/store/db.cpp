/*
 * Picks the server address, opens clients for it and asks whether a server is there. Both connect
 * functions end in connect_database_at, which replaces the client's own error text with one fixed
 * message, while ping_server passes that text on.
 */
#include "src/store/db.hpp"

#include <cstdlib>

#include "src/store/errors.hpp"

namespace store {

std::string database_uri() {
  const char* setting = std::getenv(kDatabaseUriVariable);
  // The null test comes first, since an unset variable gives a null pointer that must not be
  // dereferenced.
  return setting != nullptr && *setting != '\0' ? std::string(setting) : std::string(kDatabaseUri);
}

std::expected<mongo::Database, Error> connect_database() {
  return connect_database_at(database_uri(), kDatabaseName);
}

std::expected<mongo::Database, Error> connect_database_at(std::string_view uri,
                                                          std::string_view name) {
  auto client = mongo::Client::connect(uri);
  if (!client) {
    return std::unexpected(Error{ErrorKind::kConnection, std::string(kConnectionProblem)});
  }
  return client->database(name);
}

std::expected<void, std::string> ping_server(std::string_view uri) {
  auto client = mongo::Client::connect(uri);
  if (!client) return std::unexpected(client.error().text);
  if (auto pinged = client->ping(); !pinged) return std::unexpected(pinged.error().text);
  return {};
}

bool server_answers(const mongo::Database& db) {
  auto pinged = db.ping();
  return pinged || pinged.error().kind != mongo::ErrorKind::kUnavailable;
}

}  // namespace store
