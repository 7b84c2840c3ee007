// Awaiting offloaded work leaves the caller's executor free for its other tasks, and the work's
// value or exception comes back on the caller's executor, never on a blocking thread.
#include "platform/runtime/offload.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace runtime {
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
  // Awaits one call that holds its blocking thread until `gate` is opened, and answers what came
  // back ("value 42", "void", or "threw <what>").
  std::function<boost::asio::awaitable<std::string>(const Offload&, std::shared_future<void>,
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
TEST(Offload, TheCallerKeepsItsThreadAndGetsTheAnswerThere) {
  const CallCase cases[] = {
      {"value",
       [](const Offload& offload, std::shared_future<void> gate,
          std::thread::id& call) -> boost::asio::awaitable<std::string> {
         auto work = [&] {
           call = std::this_thread::get_id();
           return pass(gate) ? 42 : -1;
         };
         const int value = co_await offload.run(work);
         co_return "value " + std::to_string(value);
       },
       "value 42"},
      {"move-only value",
       [](const Offload& offload, std::shared_future<void> gate,
          std::thread::id& call) -> boost::asio::awaitable<std::string> {
         auto work = [&] {
           call = std::this_thread::get_id();
           return std::make_unique<std::string>(pass(gate) ? "moved" : "gate shut");
         };
         const auto value = co_await offload.run(work);
         co_return "value " + *value;
       },
       "value moved"},
      {"void",
       [](const Offload& offload, std::shared_future<void> gate,
          std::thread::id& call) -> boost::asio::awaitable<std::string> {
         bool passed = false;
         auto work = [&] {
           call = std::this_thread::get_id();
           passed = pass(gate);
         };
         co_await offload.run(work);
         co_return passed ? "void" : "gate shut";
       },
       "void"},
      {"exception",
       [](const Offload& offload, std::shared_future<void> gate,
          std::thread::id& call) -> boost::asio::awaitable<std::string> {
         auto work = [&]() -> int {
           call = std::this_thread::get_id();
           throw std::runtime_error(pass(gate) ? "refused" : "gate shut");
         };
         try {
           co_await offload.run(work);
         } catch (const std::runtime_error& e) {
           co_return std::string("threw ") + e.what();
         }
         co_return "no exception";
       },
       "threw refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The context outlives the pool, whose last handler may still hold a handler bound to it.
    boost::asio::io_context io;
    ThreadPool blocking(1);
    const Offload offload(blocking.executor());
    std::promise<void> opener;
    std::shared_future<void> gate = opener.get_future().share();
    Outcome outcome;
    spawn(io.get_executor(),
          [](const CallCase& cc, const Offload& on, std::shared_future<void> shut,
             Outcome& out) -> boost::asio::awaitable<void> {
            out.answer = co_await cc.await_call(on, shut, out.threads.call);
            out.threads.resumed = std::this_thread::get_id();
          }(c, offload, gate, outcome));
    spawn(io.get_executor(), [](std::promise<void>& open) -> boost::asio::awaitable<void> {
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
TEST(Offload, TheAwaiterResumesOnItsStrand) {
  ThreadPool pool(3);
  ThreadPool blocking(2);
  const Offload offload(blocking.executor());
  auto strand = boost::asio::make_strand(pool.executor());
  auto on_strand = boost::asio::co_spawn(
      strand,
      [](const Offload& on, decltype(strand)& own) -> boost::asio::awaitable<bool> {
        bool every_time = true;
        auto where = [] { return std::this_thread::get_id(); };
        for (int i = 0; i < 20; ++i) {
          const auto call = co_await on.run(where);
          every_time =
              every_time && own.running_in_this_thread() && call != std::this_thread::get_id();
        }
        co_return every_time;
      }(offload, strand),
      boost::asio::use_future);
  EXPECT_TRUE(on_strand.get());
}

}  // namespace
}  // namespace runtime
