#include "src/store/db.hpp"

#include "src/store/errors.hpp"

namespace store {

std::expected<mongo::Database, Error> connect_database() {
  return connect_database_at(kDatabaseUri, kDatabaseName);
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
