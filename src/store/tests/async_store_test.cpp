// Awaiting a database call leaves the caller's executor free for its other tasks, and the call's
// value or failure comes back on the caller's executor, never on a database thread.
#include "src/store/async_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/mongo/tests/closed_port.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/store/db.hpp"
#include "src/store/db_executor.hpp"
#include "src/store/get_last_block.hpp"

namespace store {
namespace {

// Where an awaited call ran and where its awaiter resumed.
struct Threads {
  std::thread::id call;
  std::thread::id resumed;
};

struct Outcome {
  std::string answer;
  Threads threads;
};

struct CallCase {
  const char* name;
  // Awaits one call on `db` that holds its database thread until `gate` is opened, and answers
  // what came back ("value 42", "void", or "threw <what>").
  std::function<boost::asio::awaitable<std::string>(DbExecutor&, std::shared_future<void>,
                                                    std::thread::id&)>
      await_call;
  const char* answer;
};

// A gate that stays shut for longer than any run of this test should take: if it is never
// opened, the call gives up instead of hanging the test.
bool pass(const std::shared_future<void>& gate) {
  return gate.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// The gate is opened by a second task on the same single-threaded executor, which can only run
// while the first task's call is in flight if awaiting it left the thread free.
TEST(DbExecutor, TheCallerKeepsItsThreadAndGetsTheAnswerThere) {
  const CallCase cases[] = {
      {"value",
       [](DbExecutor& db, std::shared_future<void> gate,
          std::thread::id& call) -> boost::asio::awaitable<std::string> {
         const int value = co_await db.run([&] {
           call = std::this_thread::get_id();
           return pass(gate) ? 42 : -1;
         });
         co_return "value " + std::to_string(value);
       },
       "value 42"},
      {"void",
       [](DbExecutor& db, std::shared_future<void> gate,
          std::thread::id& call) -> boost::asio::awaitable<std::string> {
         bool passed = false;
         co_await db.run([&] {
           call = std::this_thread::get_id();
           passed = pass(gate);
         });
         co_return passed ? "void" : "gate shut";
       },
       "void"},
      {"exception",
       [](DbExecutor& db, std::shared_future<void> gate,
          std::thread::id& call) -> boost::asio::awaitable<std::string> {
         try {
           co_await db.run([&]() -> int {
             call = std::this_thread::get_id();
             throw std::runtime_error(pass(gate) ? "refused" : "gate shut");
           });
         } catch (const std::runtime_error& e) {
           co_return std::string("threw ") + e.what();
         }
         co_return "no exception";
       },
       "threw refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The context outlives the executor, which may still hold a handler bound to it.
    boost::asio::io_context io;
    DbExecutor db(1);
    std::promise<void> opener;
    std::shared_future<void> gate = opener.get_future().share();
    Outcome outcome;
    runtime::spawn(io.get_executor(),
                   [](const CallCase& cc, DbExecutor& executor, std::shared_future<void> shut,
                      Outcome& out) -> boost::asio::awaitable<void> {
                     out.answer = co_await cc.await_call(executor, shut, out.threads.call);
                     out.threads.resumed = std::this_thread::get_id();
                   }(c, db, gate, outcome));
    runtime::spawn(io.get_executor(), [](std::promise<void>& open) -> boost::asio::awaitable<void> {
      open.set_value();
      co_return;
    }(opener));
    // Returns once both tasks have ended: the call in flight keeps the context busy.
    io.run();
    EXPECT_EQ(outcome.answer, c.answer);
    EXPECT_EQ(outcome.threads.resumed, std::this_thread::get_id());
    EXPECT_NE(outcome.threads.call, std::this_thread::get_id());
  }
}

// On a multi-threaded pool the awaiter resumes on its own strand.
TEST(DbExecutor, TheAwaiterResumesOnItsStrand) {
  runtime::ThreadPool pool(3);  // outlives the executor that resumes its tasks
  DbExecutor db(2);
  auto strand = boost::asio::make_strand(pool.executor());
  auto on_strand = boost::asio::co_spawn(
      strand,
      [](DbExecutor& executor, decltype(strand)& own) -> boost::asio::awaitable<bool> {
        bool every_time = true;
        for (int i = 0; i < 20; ++i) {
          const auto call = co_await executor.run([] { return std::this_thread::get_id(); });
          every_time =
              every_time && own.running_in_this_thread() && call != std::this_thread::get_id();
        }
        co_return every_time;
      }(db, strand),
      boost::asio::use_future);
  EXPECT_TRUE(on_strand.get());
}

// A server that is not there holds the database thread for the whole selection wait; meanwhile
// another task of the same single-threaded executor runs, and the failure arrives on the caller.
TEST(AsyncStore, AnUnansweredQueryDoesNotHoldTheCallersThread) {
  auto db = connect_database_at(
      "mongodb://127.0.0.1:" + std::to_string(mongo::testing::closed_loopback_port()), "x");
  ASSERT_TRUE(db);
  boost::asio::io_context io;  // outlives the store that resumes its task
  AsyncStore store(*db);
  struct Observed {
    std::atomic<bool> entered = false;
    std::atomic<bool> answered = false;
    std::optional<std::expected<std::optional<records::Block>, Error>> last;
    std::thread::id resumed;
    bool other_ran_meanwhile = false;
  } observed;
  runtime::spawn(io.get_executor(), [](AsyncStore& s, Observed& o) -> boost::asio::awaitable<void> {
    o.last = co_await s.run([&](const mongo::Database& database) {
      o.entered = true;
      auto answer = get_last_block(database);
      o.answered = true;
      return answer;
    });
    o.resumed = std::this_thread::get_id();
  }(store, observed));
  runtime::spawn(io.get_executor(), [](Observed& o) -> boost::asio::awaitable<void> {
    while (!o.entered) {
      co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                 boost::asio::use_awaitable);
    }
    o.other_ran_meanwhile = !o.answered;
  }(observed));
  io.run();
  EXPECT_TRUE(observed.other_ran_meanwhile);
  ASSERT_TRUE(observed.last);
  EXPECT_EQ(*observed.last,
            std::unexpected(Error{ErrorKind::kQuery, "Failed to query blocks collection"}));
  EXPECT_EQ(observed.resumed, std::this_thread::get_id());
}

}  // namespace
}  // namespace store
