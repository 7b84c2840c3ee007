/*
 * Carries out the reads, writes, index creation and aggregation of one collection through
 * libmongoc. Each operation follows the same path: build the BSON arguments, refuse them with
 * not_built if an append failed, and only then lease a pooled client and call the driver. Bad
 * input therefore costs neither a client nor a round trip. Single calls report through a Reply and
 * a bson_error_t, batches go through an ordered bulk operation, and queries hand their client on
 * to a Cursor.
 */
#include "platform/mongo/collection.hpp"

#include <memory>
#include <vector>

namespace mongo {
namespace {

std::unexpected<Error> not_built() {
  return std::unexpected(Error{ErrorKind::kInvalidArgument, std::string(kDocumentNotBuilt)});
}

// A reply document on the stack, destroyed on every path. The driver initialises it in every
// call that takes it, also when the call fails.
struct Reply {
  bson_t bson;
  Reply() { bson_init(&bson); }
  ~Reply() { bson_destroy(&bson); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // A key the reply lacks counts as 0. bson_iter_as_int64 widens an int32, so the caller need not
  // know which integer type the server chose.
  std::int64_t count(const char* key) const {
    bson_iter_t iter;
    return bson_iter_init_find(&iter, &bson, key) ? bson_iter_as_int64(&iter) : 0;
  }
};

struct ReadPrefsDeleter {
  void operator()(mongoc_read_prefs_t* prefs) const { mongoc_read_prefs_destroy(prefs); }
};
using ReadPrefs = std::unique_ptr<mongoc_read_prefs_t, ReadPrefsDeleter>;

// The primary's read preference when the options ask for it; otherwise none (the address's).
ReadPrefs read_prefs(const FindOptions& options) {
  return options.from_primary ? ReadPrefs(mongoc_read_prefs_new(MONGOC_READ_PRIMARY)) : nullptr;
}

// Default options give an empty document, which leaves the inherited write concern in force;
// majority gives {"writeConcern": {"w": "majority"}}.
Document write_options(const WriteOptions& options) {
  Document opts;
  if (options.majority) {
    Document concern;
    concern.append_utf8("w", "majority");
    opts.append_document("writeConcern", concern);
  }
  return opts;
}

Document find_options(const FindOptions& options) {
  Document opts;
  if (options.sort) {
    opts.append_document("sort", *options.sort);
  }
  // A skip of zero or less is left out, so a negative one acts like none. A limit is sent whenever
  // it is present, even 0, which MongoDB reads as no limit.
  if (options.skip > 0) {
    opts.append_int64("skip", options.skip);
  }
  if (options.limit) {
    opts.append_int64("limit", *options.limit);
  }
  if (options.projection) {
    opts.append_document("projection", *options.projection);
  }
  return opts;
}

using DeleteCall = bool (*)(mongoc_collection_t*, const bson_t*, const bson_t*, bson_t*,
                            bson_error_t*);

// Shared body of delete_one and delete_many, whose driver functions have the same signature. The
// caller has already checked the filter and must keep the collection handle alive until this
// returns.
std::expected<std::int64_t, Error> delete_with(DeleteCall call, mongoc_collection_t* collection,
                                               const Document& filter) {
  Reply reply;
  bson_error_t error;
  if (!call(collection, filter.get(), nullptr, &reply.bson, &error)) {
    return std::unexpected(detail::driver_error(kDeleteFailed, error));
  }
  return reply.count("deletedCount");
}

using BulkHandle =
    std::unique_ptr<mongoc_bulk_operation_t, decltype(&mongoc_bulk_operation_destroy)>;

// An ordered bulk write: the driver sends its writes in as few batches as the server takes, and
// the first failure stops them.
BulkHandle ordered_bulk(mongoc_collection_t* collection) {
  return BulkHandle(mongoc_collection_create_bulk_operation_with_opts(collection, nullptr),
                    &mongoc_bulk_operation_destroy);
}

std::expected<void, Error> execute(const BulkHandle& bulk, std::string_view prefix) {
  Reply reply;
  bson_error_t error;
  // The driver answers the id of the server it used on success and 0 on failure, so 0 is the only
  // value that means an error.
  if (mongoc_bulk_operation_execute(bulk.get(), &reply.bson, &error) == 0) {
    return std::unexpected(detail::driver_error(prefix, error));
  }
  return {};
}

}  // namespace

// Members are destroyed in reverse order, so the collection handle goes before the client it was
// made from returns to the pool. Keep the client first.
struct Collection::Lease {
  std::unique_ptr<detail::PooledClient> client;
  detail::CollectionHandle collection;
};

Collection::Lease Collection::lease() const {
  // The client is held through a unique_ptr so that find and aggregate can move its ownership into
  // a Cursor that outlives the call.
  auto client = std::make_unique<detail::PooledClient>(pool_);
  detail::CollectionHandle collection(
      mongoc_client_get_collection(client->get(), database_.c_str(), name_.c_str()));
  return Lease{std::move(client), std::move(collection)};
}

std::expected<Cursor, Error> Collection::find(const Document& filter,
                                              const FindOptions& options) const {
  const Document opts = find_options(options);
  if (!filter.built() || !opts.built()) {
    return not_built();
  }
  Lease leased = lease();
  const ReadPrefs prefs = read_prefs(options);
  detail::CursorHandle cursor(mongoc_collection_find_with_opts(
      leased.collection.get(), filter.get(), opts.get(), prefs.get()));
  // The cursor fetches later batches over this same client, so the client moves into it instead of
  // going back to the pool here. open reads the first document, which is what brings a refused
  // query to light with the kFindFailed prefix.
  return Cursor::open(std::move(leased.client), std::move(cursor), kFindFailed);
}

std::expected<std::optional<Document>, Error> Collection::find_one(
    const Document& filter, const FindOptions& options) const {
  // Works on a copy of the options, with any limit of the caller's replaced by 1; sort and skip
  // still apply. With no match, open has already met the end of the results, so next() answers
  // std::nullopt without asking the driver again.
  FindOptions first = options;
  first.limit = 1;
  auto cursor = find(filter, first);
  if (!cursor) {
    return std::unexpected(cursor.error());
  }
  return cursor->next();
}

std::expected<void, Error> Collection::insert_one(const Document& document,
                                                  const WriteOptions& options) const {
  const Document opts = write_options(options);
  if (!document.built() || !opts.built()) {
    return not_built();
  }
  Lease leased = lease();
  Reply reply;
  bson_error_t error;
  if (!mongoc_collection_insert_one(leased.collection.get(), document.get(), opts.get(),
                                    &reply.bson, &error)) {
    return std::unexpected(detail::driver_error(kInsertFailed, error));
  }
  return {};
}

std::expected<void, Error> Collection::insert_many(std::span<const Document> documents) const {
  // All documents are checked before the first is queued: if the third of five is not built, none
  // of the five is inserted.
  for (const Document& document : documents) {
    if (!document.built()) {
      return not_built();
    }
  }
  // The driver treats executing a bulk operation with no writes as an error, so an empty span
  // succeeds here instead.
  if (documents.empty()) {
    return {};
  }
  Lease leased = lease();
  const BulkHandle bulk = ordered_bulk(leased.collection.get());
  for (const Document& document : documents) {
    mongoc_bulk_operation_insert(bulk.get(), document.get());
  }
  return execute(bulk, kInsertFailed);
}

std::expected<UpdateResult, Error> Collection::update_one(const Document& filter,
                                                          const Document& fields) const {
  Document update;
  // Appending fields that are not built leaves update not built, so the check below covers filter
  // and fields alike.
  update.append_document("$set", fields);
  if (!filter.built() || !update.built()) {
    return not_built();
  }
  Lease leased = lease();
  Reply reply;
  bson_error_t error;
  if (!mongoc_collection_update_one(leased.collection.get(), filter.get(), update.get(), nullptr,
                                    &reply.bson, &error)) {
    return std::unexpected(detail::driver_error(kUpdateFailed, error));
  }
  // The two counts can differ: a matching document that already holds these values gives matched 1
  // and modified 0.
  return UpdateResult{reply.count("matchedCount"), reply.count("modifiedCount")};
}

std::expected<void, Error> Collection::upsert_many(std::span<const Upsert> upserts) const {
  // Holds the {"$set": fields} documents, with updates[i] belonging to upserts[i]. They are built
  // and checked in a first pass, so one bad entry stops the call before anything is queued.
  std::vector<Document> updates;
  updates.reserve(upserts.size());
  for (const Upsert& upsert : upserts) {
    updates.emplace_back().append_document("$set", upsert.fields);
    if (!upsert.filter.built() || !updates.back().built()) {
      return not_built();
    }
  }
  if (upserts.empty()) {
    return {};
  }
  Lease leased = lease();
  const BulkHandle bulk = ordered_bulk(leased.collection.get());
  Document upsert_option;
  upsert_option.append_bool("upsert", true);
  for (std::size_t i = 0; i < upserts.size(); ++i) {
    bson_error_t error;
    // This only queues the update; nothing reaches the server before execute. A refusal at this
    // point therefore leaves the earlier upserts unsent as well.
    if (!mongoc_bulk_operation_update_one_with_opts(
            bulk.get(), upserts[i].filter.get(), updates[i].get(), upsert_option.get(), &error)) {
      return std::unexpected(detail::driver_error(kUpdateFailed, error));
    }
  }
  return execute(bulk, kUpdateFailed);
}

std::expected<std::int64_t, Error> Collection::delete_one(const Document& filter) const {
  if (!filter.built()) {
    return not_built();
  }
  // The temporary Lease lives until the end of the full expression, so client and collection
  // handle stay valid throughout delete_with. Storing only the raw pointer in a variable first
  // would leave it dangling.
  return delete_with(mongoc_collection_delete_one, lease().collection.get(), filter);
}

std::expected<std::int64_t, Error> Collection::delete_many(const Document& filter) const {
  if (!filter.built()) {
    return not_built();
  }
  return delete_with(mongoc_collection_delete_many, lease().collection.get(), filter);
}

std::expected<std::int64_t, Error> Collection::count_documents(const Document& filter) const {
  if (!filter.built()) {
    return not_built();
  }
  Lease leased = lease();
  Reply reply;
  bson_error_t error;
  const std::int64_t count = mongoc_collection_count_documents(
      leased.collection.get(), filter.get(), nullptr, nullptr, &reply.bson, &error);
  // The driver signals failure with -1; 0 is a valid answer for a filter that matches nothing.
  if (count < 0) {
    return std::unexpected(detail::driver_error(kCountFailed, error));
  }
  return count;
}

std::expected<void, Error> Collection::create_index(const Document& keys, std::string_view name,
                                                    bool unique) const {
  // Builds {"createIndexes": name_, "indexes": [{"key": keys, "name": name}]}, with "unique" added
  // on request. A failed append passes outwards from index to indexes to command, so checking
  // command alone is enough.
  Document index;
  index.append_document("key", keys).append_utf8("name", name);
  if (unique) {
    index.append_bool("unique", true);
  }
  Array indexes;
  indexes.append_document(index);
  Document command;
  command.append_utf8("createIndexes", name_).append_array("indexes", indexes);
  if (!command.built()) {
    return not_built();
  }
  Lease leased = lease();
  Reply reply;
  bson_error_t error;
  if (!mongoc_collection_write_command_with_opts(leased.collection.get(), command.get(), nullptr,
                                                 &reply.bson, &error)) {
    return std::unexpected(detail::driver_error(kCreateIndexFailed, error));
  }
  return {};
}

std::expected<Cursor, Error> Collection::aggregate(std::span<const Document> pipeline) const {
  // The stages become a BSON array in pipeline order. One stage that is not built marks the whole
  // array, which is why a single check after the loop is sufficient.
  Array stages;
  for (const Document& stage : pipeline) {
    stages.append_document(stage);
  }
  if (!stages.elements().built()) {
    return not_built();
  }
  Lease leased = lease();
  detail::CursorHandle cursor(mongoc_collection_aggregate(
      leased.collection.get(), MONGOC_QUERY_NONE, stages.elements().get(), nullptr, nullptr));
  // As in find, the client goes with the cursor, and an error on the first read is reported as the
  // aggregate's own.
  return Cursor::open(std::move(leased.client), std::move(cursor), kAggregateFailed);
}

}  // namespace mongo
