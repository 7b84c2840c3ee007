#pragma once

// One collection of one database, and the operations the node runs on it. Each operation
// leases a client from the pool for its own length; see client.hpp for sharing. Every failure
// is an Error whose text names the operation and carries the driver's message; a filter that
// matches nothing is never a failure.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "platform/mongo/cursor.hpp"
#include "platform/mongo/document.hpp"
#include "platform/mongo/errors.hpp"
#include "platform/mongo/pool.hpp"

namespace mongo {

struct FindOptions {
  std::optional<Document> sort;  // e.g. {"header.number": Int32 -1}
  std::int64_t skip = 0;
  std::optional<std::int64_t> limit;  // no limit when absent
  // Read from the primary whatever read preference the address gives: for reads a write is
  // decided on, which a secondary that lags behind would answer with an older state.
  bool from_primary = false;
  // The fields each document is returned with (e.g. {"header.hash": Int32 1, "_id": Int32 0}):
  // a read of many documents for a few fields moves only those. Whole documents when absent.
  std::optional<Document> projection = std::nullopt;
};

struct WriteOptions {
  // Acknowledged once a majority of a replica set holds the write, so that it survives the
  // primary's failover ({"w": "majority"}); otherwise the address's write concern.
  bool majority = false;
};

struct UpdateResult {
  std::int64_t matched = 0;
  std::int64_t modified = 0;
};

// One document set by upsert_many: the first document `filter` matches gets the fields of
// `fields` ({"$set": fields}); when none matches, one of `filter`'s equalities and `fields` is
// inserted.
struct Upsert {
  Document filter;
  Document fields;
};

class Collection {
 public:
  const std::string& name() const { return name_; }

  // The matching documents, in the collection's natural order unless options.sort says
  // otherwise. The server's answer to the query arrives before this returns.
  std::expected<Cursor, Error> find(const Document& filter, const FindOptions& options = {}) const;
  // The first matching document (after options.sort and options.skip), or std::nullopt.
  std::expected<std::optional<Document>, Error> find_one(const Document& filter,
                                                         const FindOptions& options = {}) const;
  // The server adds an _id when the document has none. A unique index that holds the document's
  // key already refuses it with kDuplicateKey.
  std::expected<void, Error> insert_one(const Document& document,
                                        const WriteOptions& options = {}) const;
  // Inserts `documents` in order in as few round trips as the driver needs (it splits large
  // batches itself); the first failure stops the insert and the documents before it stay.
  std::expected<void, Error> insert_many(std::span<const Document> documents) const;
  // Sets the fields of `fields` in the first matching document with {"$set": fields}; never
  // inserts.
  std::expected<UpdateResult, Error> update_one(const Document& filter,
                                                const Document& fields) const;
  // Every upsert of `upserts`, in order, in as few round trips as the driver needs; the first
  // failure stops the work and those before it stay. Each may run again with the same outcome.
  std::expected<void, Error> upsert_many(std::span<const Upsert> upserts) const;
  // Each answers the number of documents deleted.
  std::expected<std::int64_t, Error> delete_one(const Document& filter) const;
  std::expected<std::int64_t, Error> delete_many(const Document& filter) const;
  std::expected<std::int64_t, Error> count_documents(const Document& filter) const;
  // Makes an index named `name` over `keys` (e.g. {"header.number": Int32 1}), refusing a second
  // document with the same keys when `unique`; an index that already exists with the same keys,
  // name and uniqueness is left as it is. A unique index over documents that share keys already
  // is refused (kDuplicateKey), and so is one whose name an index of other options holds.
  std::expected<void, Error> create_index(const Document& keys, std::string_view name,
                                          bool unique = false) const;
  // Runs a pipeline of stage documents, e.g. {"$group": {...}}.
  std::expected<Cursor, Error> aggregate(std::span<const Document> pipeline) const;

 private:
  friend class Database;
  Collection(detail::Pool pool, std::string database, std::string name)
      : pool_(std::move(pool)), database_(std::move(database)), name_(std::move(name)) {}

  struct Lease;
  Lease lease() const;

  detail::Pool pool_;
  std::string database_;
  std::string name_;
};

}  // namespace mongo
