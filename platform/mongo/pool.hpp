#pragma once

// Internal to this layer: the driver's client pool, shared by every Client, Database,
// Collection and Cursor made from one connect, and the lease of one pooled client for the
// length of one operation. A mongoc_client_t serves one thread at a time; leasing per operation
// is what makes the handles above safe to use from many threads at once.

#include <mongoc/mongoc.h>

#include <memory>
#include <string>

#include "platform/mongo/errors.hpp"

namespace mongo::detail {

using Pool = std::shared_ptr<mongoc_client_pool_t>;

// One client taken from the pool, given back on destruction. Keeps the pool alive.
class PooledClient {
 public:
  explicit PooledClient(Pool pool)
      : pool_(std::move(pool)), client_(mongoc_client_pool_pop(pool_.get())) {}
  ~PooledClient() { mongoc_client_pool_push(pool_.get(), client_); }
  PooledClient(const PooledClient&) = delete;
  PooledClient& operator=(const PooledClient&) = delete;

  mongoc_client_t* get() const { return client_; }

 private:
  Pool pool_;
  mongoc_client_t* client_;
};

struct CollectionDeleter {
  void operator()(mongoc_collection_t* collection) const { mongoc_collection_destroy(collection); }
};
using CollectionHandle = std::unique_ptr<mongoc_collection_t, CollectionDeleter>;

struct CursorDeleter {
  void operator()(mongoc_cursor_t* cursor) const { mongoc_cursor_destroy(cursor); }
};
using CursorHandle = std::unique_ptr<mongoc_cursor_t, CursorDeleter>;

// The driver's error as this layer's, prefixed with the failed operation's text.
Error driver_error(std::string_view prefix, const bson_error_t& error);

}  // namespace mongo::detail
