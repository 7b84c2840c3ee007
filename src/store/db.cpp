#include "src/store/db.hpp"

#include <cstdlib>

#include "src/store/errors.hpp"

namespace store {

std::string database_uri() {
  const char* setting = std::getenv(kDatabaseUriVariable);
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

}  // namespace store
