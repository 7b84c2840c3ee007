/*
 * Opens the pooled connection to a MongoDB server and runs the database-level commands on it.
 * connect turns an address into a driver pool, which the Client passes on to its Databases and
 * they to their Collections. Each command here takes a PooledClient from that pool for the length
 * of the call, and a failed call goes through driver_error, which picks the ErrorKind.
 */
#include "platform/mongo/client.hpp"

#include <memory>
#include <string>

#include "platform/mongo/driver.hpp"

namespace mongo {
namespace {

struct UriDeleter {
  void operator()(mongoc_uri_t* uri) const { mongoc_uri_destroy(uri); }
};

std::expected<void, Error> ping_over(const detail::Pool& pool) {
  detail::PooledClient client(pool);
  Document command;
  command.append_int32("ping", 1);
  bson_error_t error;
  bson_t reply;
  const bool ok =
      mongoc_client_command_simple(client.get(), "admin", command.get(), nullptr, &reply, &error);
  // The driver fills the reply on failure too, so it is destroyed before ok is looked at and both
  // paths are covered.
  bson_destroy(&reply);
  if (!ok) {
    return std::unexpected(detail::driver_error(kPingFailed, error));
  }
  return {};
}

}  // namespace

namespace detail {

// The domain gives a first kind and the code may then override it: a server error with code 11000
// starts as kRefused and ends as kDuplicateKey. Domains without a case stay kDriver.
Error driver_error(std::string_view prefix, const bson_error_t& error) {
  ErrorKind kind = ErrorKind::kDriver;
  switch (error.domain) {
    case MONGOC_ERROR_SERVER_SELECTION:
    case MONGOC_ERROR_STREAM:
      kind = ErrorKind::kUnavailable;
      break;
    case MONGOC_ERROR_SERVER:
    case MONGOC_ERROR_WRITE_CONCERN:
      kind = ErrorKind::kRefused;
      break;
    case MONGOC_ERROR_BSON:
      kind = ErrorKind::kInvalidArgument;
      break;
    default:
      break;
  }
  if (error.code == MONGOC_ERROR_DUPLICATE_KEY) {
    kind = ErrorKind::kDuplicateKey;
  }
  return Error{kind, std::string(prefix) + error.message};
}

}  // namespace detail

std::expected<Client, Error> Client::connect(std::string_view uri_text) {
  ensure_driver();
  bson_error_t error;
  const std::string text(uri_text);
  std::unique_ptr<mongoc_uri_t, UriDeleter> uri(mongoc_uri_new_with_error(text.c_str(), &error));
  if (!uri) {
    return std::unexpected(
        Error{ErrorKind::kInvalidArgument, std::string(kInvalidUri) + error.message});
  }
  // An address with serverSelectionTimeoutMS=500 keeps 500; one without it gets 2000. The option
  // must be set before the pool is made, because the pool works from its own copy of the URI.
  if (!mongoc_uri_has_option(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS)) {
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
                                   kDefaultSelectionTimeoutMs);
  }
  mongoc_client_pool_t* pool = mongoc_client_pool_new_with_error(uri.get(), &error);
  if (pool == nullptr) {
    return std::unexpected(
        Error{ErrorKind::kInvalidArgument, std::string(kClientFailed) + error.message});
  }
  // Has to happen before the first client is taken from the pool. Version 2 puts server errors in
  // the MONGOC_ERROR_SERVER domain, which driver_error relies on to answer kRefused.
  mongoc_client_pool_set_error_api(pool, MONGOC_ERROR_API_VERSION_2);
  return Client(detail::Pool(pool, mongoc_client_pool_destroy),
                mongoc_uri_get_replica_set(uri.get()) != nullptr);
}

std::expected<void, Error> Client::ping() const {
  return ping_over(pool_);
}

std::expected<void, Error> Database::ping() const {
  return ping_over(pool_);
}

Collection Database::collection(std::string_view name) const {
  return Collection(pool_, name_, std::string(name));
}

std::expected<void, Error> Database::drop() const {
  detail::PooledClient client(pool_);
  // Declared after the client, so the handle is destroyed before the client goes back to the pool.
  std::unique_ptr<mongoc_database_t, decltype(&mongoc_database_destroy)> database(
      mongoc_client_get_database(client.get(), name_.c_str()), mongoc_database_destroy);
  bson_error_t error;
  if (!mongoc_database_drop_with_opts(database.get(), nullptr, &error)) {
    return std::unexpected(detail::driver_error(kDropDatabaseFailed, error));
  }
  return {};
}

std::expected<Document, Error> Database::command(const Document& command) const {
  detail::PooledClient client(pool_);
  bson_error_t error;
  bson_t reply;
  const bool ok = mongoc_client_command_simple(client.get(), name_.c_str(), command.get(), nullptr,
                                               &reply, &error);
  // The answer needs its own copy, since the reply's memory is released on the next line whether
  // or not the command succeeded.
  Document answer = Document::copy_of(reply);
  bson_destroy(&reply);
  if (!ok) {
    return std::unexpected(detail::driver_error(kCommandFailed, error));
  }
  return answer;
}

}  // namespace mongo
