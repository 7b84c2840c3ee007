#pragma once

// A connection to a MongoDB (or wire-compatible) server and the databases on it.
//
// Client, Database and Collection are cheap to copy and safe to use from many threads at once:
// they share one pool of driver clients, which lives until the last copy (or a Cursor made
// from one) is gone. Connecting contacts no server; the first operation does, and fails with
// kUnavailable after the server-selection wait when no server answers. That wait is
// kDefaultSelectionTimeoutMs unless the address sets serverSelectionTimeoutMS itself.
//
// Every operation of this layer blocks the calling thread until the server answers, the
// selection wait ends, or a pooled client is free; connect alone never blocks. Code on an event
// loop runs them on threads of their own.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/mongo/collection.hpp"
#include "platform/mongo/errors.hpp"
#include "platform/mongo/pool.hpp"

namespace mongo {

inline constexpr std::int32_t kDefaultSelectionTimeoutMs = 2000;

class Database {
 public:
  const std::string& name() const { return name_; }
  // Whether the address names a replica set (its replicaSet option): writes that must outlive a
  // failover then ask for the majority's acknowledgement (WriteOptions::majority).
  bool names_replica_set() const { return replica_set_; }
  // Sends {ping: 1}; kUnavailable while no server (no primary, for a replica set) answers.
  std::expected<void, Error> ping() const;
  // Looks nothing up on the server; a collection exists once something is stored in it.
  Collection collection(std::string_view name) const;
  // Drops the database with all its collections. Dropping a database that does not exist
  // succeeds.
  std::expected<void, Error> drop() const;
  // Runs one database command (e.g. {"explain": {...}}) and answers the server's reply; a reply
  // whose "ok" is not 1 is a failure with the server's message.
  std::expected<Document, Error> command(const Document& command) const;

 private:
  friend class Client;
  Database(detail::Pool pool, std::string_view name, bool replica_set)
      : pool_(std::move(pool)), name_(name), replica_set_(replica_set) {}

  detail::Pool pool_;
  std::string name_;
  bool replica_set_ = false;
};

class Client {
 public:
  // Parses a mongodb:// address; fails with kInvalidArgument when it cannot be parsed.
  static std::expected<Client, Error> connect(std::string_view uri);

  Database database(std::string_view name) const { return Database(pool_, name, replica_set_); }
  // Sends {ping: 1} to the admin database.
  std::expected<void, Error> ping() const;

 private:
  Client(detail::Pool pool, bool replica_set) : pool_(std::move(pool)), replica_set_(replica_set) {}

  detail::Pool pool_;
  bool replica_set_ = false;
};

}  // namespace mongo
