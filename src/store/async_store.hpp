// The chain store as the node uses it: every database operation awaited from a coroutine, run
// on the store's own database threads (db_executor.hpp) so that the node's executors never
// block. The synchronous functions of the other headers of this folder, and platform/mongo
// itself, block the calling thread; they are for tools, tests and the calls made here.
//
// Connecting (connect_database, db.hpp) contacts no server and never blocks, so it stays
// synchronous: the node connects, then hands the handle to an AsyncStore.
//
// run(call) is the general form: `call(database())` on a database thread, its value answered to
// the awaiting coroutine on that coroutine's executor. Any operation of mongo::Database and
// mongo::Collection (find_one with sort and skip, insert_one, update_one, delete_one,
// delete_many, count_documents ...) is awaited through it, e.g.
//   co_await store.run([&](const mongo::Database& db) {
//     return db.collection(kValidators).count_documents(filter);
//   });
// A call may refer to the awaiting coroutine's locals (it ends before the coroutine resumes), but
// must not return a mongo::Cursor: reading a cursor blocks too. find and aggregate below read
// every result on the database thread instead.
//
// The named operations answer exactly what their synchronous forms answer, with the same kinds
// and texts; their arguments are read on the database thread, so they must live until the await
// ends (await at once, as usual).
//
// Thread safety: one AsyncStore serves any number of coroutines on any executors at once.
// REQUIRES: the executors of the awaiting coroutines outlive it; its destructor waits for the
// calls already submitted.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/db_executor.hpp"
#include "src/store/newest_blocks.hpp"
#include "src/store/raw_queries.hpp"
#include "src/store/store_error.hpp"

namespace store {

class AsyncStore {
 public:
  explicit AsyncStore(mongo::Database database, std::size_t threads = kDatabaseThreads)
      : database_(std::move(database)), executor_(threads) {}

  const mongo::Database& database() const { return database_; }

  template <std::invocable<const mongo::Database&> Call>
  boost::asio::awaitable<std::invoke_result_t<Call, const mongo::Database&>> run(Call call) {
    return executor_.run([this, call = std::move(call)]() mutable { return call(database_); });
  }

  // mongo::Database::drop.
  boost::asio::awaitable<std::expected<void, mongo::Error>> drop();
  // The documents of `collection` that mongo::Collection::find answers, read to the end; a
  // failure of the query or of a later batch is the answer.
  boost::asio::awaitable<std::expected<std::vector<mongo::Document>, mongo::Error>> find(
      std::string_view collection, const mongo::Document& filter,
      const mongo::FindOptions& options = {});
  // The same for mongo::Collection::aggregate.
  boost::asio::awaitable<std::expected<std::vector<mongo::Document>, mongo::Error>> aggregate(
      std::string_view collection, const std::vector<mongo::Document>& pipeline);

  // block_insert.hpp
  boost::asio::awaitable<std::expected<void, Error>> insert_block(const records::Block& block);
  // get_last_block.hpp
  boost::asio::awaitable<std::expected<std::optional<records::Block>, Error>> last_block();
  // latest_blocks.hpp
  boost::asio::awaitable<BlockList> latest_blocks_page(std::uint64_t page);
  // raw_queries.hpp
  boost::asio::awaitable<std::expected<std::optional<records::Block>, Error>> newest_block_raw();
  boost::asio::awaitable<std::expected<PendingTransactions, Error>> pending_transactions();
  // record_queries.hpp
  boost::asio::awaitable<std::expected<std::vector<records::Relay>, Error>> relays(
      std::string_view collection, const mongo::Document& filter = mongo::Document());
  boost::asio::awaitable<std::expected<std::vector<records::Validator>, Error>> validators(
      const mongo::Document& filter = mongo::Document());
  boost::asio::awaitable<std::expected<std::optional<records::Person>, Error>> person(
      std::string_view wallet);

 private:
  mongo::Database database_;
  // Declared last: destroyed first, so the calls in flight still find the handle.
  DbExecutor executor_;
};

}  // namespace store
