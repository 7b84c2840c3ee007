/*
 * Wraps each synchronous store function in a lambda and hands it to run, which calls it with the
 * shared database handle on a database thread. The lambdas add no logic of their own, except that
 * find and aggregate also drain the cursor before returning. Arguments other than the page number
 * are captured as references or views, not copied.
 */
#include "src/store/async_store.hpp"

#include <span>

#include "src/store/block_insert.hpp"
#include "src/store/get_last_block.hpp"
#include "src/store/latest_blocks.hpp"
#include "src/store/record_queries.hpp"

namespace store {
namespace {

// Takes the query's result whole, so that a refused query and a failure while reading come back
// through one error. The cursor is owned here and is gone when the call ends.
std::expected<std::vector<mongo::Document>, mongo::Error> read_to_end(
    std::expected<mongo::Cursor, mongo::Error> cursor) {
  if (!cursor) {
    return std::unexpected(std::move(cursor.error()));
  }
  return cursor->rest();
}

}  // namespace

boost::asio::awaitable<std::expected<void, mongo::Error>> AsyncStore::drop() {
  return run([](const mongo::Database& db) { return db.drop(); });
}

boost::asio::awaitable<std::expected<std::vector<mongo::Document>, mongo::Error>> AsyncStore::find(
    std::string_view collection, const mongo::Document& filter, const mongo::FindOptions& options) {
  // The default `options` is a temporary that lives only to the end of the caller's full
  // expression. Awaiting within that expression is fine; keeping the awaitable and awaiting it
  // later would leave this reference dangling.
  return run([collection, &filter, &options](const mongo::Database& db) {
    return read_to_end(db.collection(collection).find(filter, options));
  });
}

boost::asio::awaitable<std::expected<std::vector<mongo::Document>, mongo::Error>>
AsyncStore::aggregate(std::string_view collection, const std::vector<mongo::Document>& pipeline) {
  return run([collection, &pipeline](const mongo::Database& db) {
    return read_to_end(db.collection(collection).aggregate(std::span(pipeline)));
  });
}

boost::asio::awaitable<std::expected<void, Error>> AsyncStore::insert_block(
    const records::Block& block) {
  // The qualifier is needed: inside the class the plain name finds the member, which hides the
  // namespace's function.
  return run([&block](const mongo::Database& db) { return store::insert_block(db, block); });
}

boost::asio::awaitable<std::expected<std::optional<records::Block>, Error>>
AsyncStore::last_block() {
  return run([](const mongo::Database& db) { return get_last_block(db); });
}

boost::asio::awaitable<BlockList> AsyncStore::latest_blocks_page(std::uint64_t page) {
  return run([page](const mongo::Database& db) { return store::latest_blocks_page(db, page); });
}

boost::asio::awaitable<std::expected<std::optional<records::Block>, Error>>
AsyncStore::newest_block_raw() {
  return run([](const mongo::Database& db) { return store::newest_block_raw(db); });
}

boost::asio::awaitable<std::expected<PendingTransactions, Error>>
AsyncStore::pending_transactions() {
  return run([](const mongo::Database& db) { return read_pending_transactions(db); });
}

boost::asio::awaitable<std::expected<std::vector<records::Relay>, Error>> AsyncStore::relays(
    std::string_view collection, const mongo::Document& filter) {
  // A defaulted `filter` is a temporary too, under the same rule as in find.
  return run([collection, &filter](const mongo::Database& db) {
    return find_relays(db, collection, filter);
  });
}

boost::asio::awaitable<std::expected<std::vector<records::Validator>, Error>>
AsyncStore::validators(const mongo::Document& filter) {
  return run([&filter](const mongo::Database& db) { return find_validators(db, filter); });
}

boost::asio::awaitable<std::expected<std::optional<records::Person>, Error>> AsyncStore::person(
    std::string_view wallet) {
  // Copies the view, not the characters, which stay the caller's.
  return run([wallet](const mongo::Database& db) { return find_person(db, wallet); });
}

}  // namespace store
