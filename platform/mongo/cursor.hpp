#pragma once

// A forward cursor over the result documents of a find or an aggregate. The server has already
// answered the first batch when a Cursor exists, so a refused query fails at find/aggregate and
// a Cursor's own failures are those of later batches (a lost connection, a killed cursor).
// A Cursor is used by one thread at a time; it keeps its pooled client until it is destroyed.

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "platform/mongo/document.hpp"
#include "platform/mongo/errors.hpp"
#include "platform/mongo/pool.hpp"

namespace mongo {

class Cursor {
 public:
  // The next document, std::nullopt after the last one, or the failure that stopped the read.
  // After a failure or the end, every further call answers std::nullopt.
  std::expected<std::optional<Document>, Error> next();
  // Every document not read yet, in order, or the failure that stopped the read (the documents
  // read before it are dropped).
  std::expected<std::vector<Document>, Error> rest();

 private:
  friend class Collection;
  // Opens the cursor by reading its first document; a failure there is the query's.
  static std::expected<Cursor, Error> open(std::unique_ptr<detail::PooledClient> client,
                                           detail::CursorHandle cursor,
                                           std::string_view failure_prefix);

  Cursor(std::unique_ptr<detail::PooledClient> client, detail::CursorHandle cursor)
      : client_(std::move(client)), cursor_(std::move(cursor)) {}
  std::expected<std::optional<Document>, Error> read(std::string_view failure_prefix);

  // Declared before the cursor: the cursor is destroyed first, then the client goes back.
  std::unique_ptr<detail::PooledClient> client_;
  detail::CursorHandle cursor_;
  std::optional<Document> first_;
  bool done_ = false;
};

}  // namespace mongo
