/*
 * Checks lock ordering in two layers: LockOrder as a plain object fed with names, and, in builds
 * that check it, CheckedMutex, which aborts on an inversion. An accepted acquisition records that
 * the held locks come before the taken one, and a later one that contradicts this, directly or
 * through a chain, is refused. The mutex tests share the process's one order, so each uses names
 * of its own and leaves the aborting step to a child process.
 */
#include "platform/runtime/lock_order.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace runtime {
namespace {

// One acquisition: `taken` asked for while `held` are held.
struct Step {
  // Views and not copies, so the names must outlive the step, as the literals in the table do.
  std::vector<std::string_view> held;
  std::string_view taken;
};

struct OrderCase {
  std::string name;
  std::vector<Step> steps;
  // The inversion the last step finds (held, taken), or none: every step passes.
  std::optional<std::pair<std::string, std::string>> inversion;
};

TEST(LockOrder, ContradictingARecordedOrderIsAnInversion) {
  // In the reverse of a chain, a before b and b before c are recorded, so taking a under c fails:
  // a already leads to c through b. With a and c held, taking b names c, since a before b
  // contradicts nothing.
  const std::vector<OrderCase> cases = {
      {"one order, kept", {{{"a"}, "b"}, {{"a"}, "b"}, {{}, "b"}, {{}, "a"}}, std::nullopt},
      {"the reverse of a recorded order", {{{"a"}, "b"}, {{"b"}, "a"}}, {{"b", "a"}}},
      {"the reverse of a chain", {{{"a"}, "b"}, {{"b"}, "c"}, {{"c"}, "a"}}, {{"c", "a"}}},
      {"a chain recorded by one acquisition", {{{"a", "b"}, "c"}, {{"c"}, "a"}}, {{"c", "a"}}},
      {"the inner lock of three held", {{{"a", "b"}, "c"}, {{"a", "c"}, "b"}}, {{"c", "b"}}},
      {"two orders joined into one chain",
       {{{"a"}, "b"}, {{"c"}, "d"}, {{"b"}, "c"}, {{"a"}, "d"}},
       std::nullopt},
      {"the reverse of two joined orders",
       {{{"a"}, "b"}, {{"c"}, "d"}, {{"b"}, "c"}, {{"d"}, "a"}},
       {{"d", "a"}}},
      {"a lock taken while it is held", {{{"a"}, "a"}}, {{"a", "a"}}},
      {"released locks hold no order", {{{}, "a"}, {{}, "b"}, {{"b"}, "a"}}, std::nullopt},
  };
  for (const OrderCase& c : cases) {
    // A fresh order for each case, so that none inherits what another recorded.
    LockOrder order;
    std::expected<void, LockOrderInversion> last;
    for (const Step& step : c.steps) {
      last = order.acquire(step.held, step.taken);
      // Stops here so that a later step cannot overwrite the refusal.
      if (!last) break;
    }
    if (!c.inversion) {
      // The message is built only when the check fails, so error() is never read from a result
      // that holds none.
      EXPECT_TRUE(last.has_value()) << c.name << ": " << last.error().text();
      continue;
    }
    ASSERT_FALSE(last.has_value()) << c.name;
    EXPECT_EQ(last.error().held, c.inversion->first) << c.name;
    EXPECT_EQ(last.error().taken, c.inversion->second) << c.name;
  }
}

TEST(LockOrder, AnInversionRecordsNothing) {
  LockOrder order;
  ASSERT_TRUE(order.acquire(std::vector<std::string_view>{"a"}, "b"));
  ASSERT_FALSE(order.acquire(std::vector<std::string_view>{"b"}, "a"));
  // Had "b before a" been recorded, "a" would now reach "b" both ways; the first order stands.
  EXPECT_TRUE(order.acquire(std::vector<std::string_view>{"a"}, "b"));
}

TEST(LockOrder, TheTextNamesBothLocks) {
  EXPECT_EQ((LockOrderInversion{"leader", "turn"}).text(),
            "lock order: \"turn\" taken while \"leader\" is held, but \"leader\" was taken while "
            "\"turn\" was held");
  EXPECT_EQ((LockOrderInversion{"turn", "turn"}).text(),
            "lock order: \"turn\" taken while it is held");
}

#ifdef MARROWVALE_LOCK_ORDER_CHECKED

// The mutexes report to the process's order under their names, whichever thread takes them.
TEST(CheckedMutexDeathTest, TakingTwoLocksInBothOrdersAborts) {
  // In this style the child runs the test again from its start, so the order recorded below exists
  // there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CheckedMutex<std::mutex> first("lock order test: first");
  CheckedMutex<std::shared_mutex> second("lock order test: second");
  std::thread([&] {
    std::scoped_lock outer(first);
    std::shared_lock inner(second);
  }).join();
  {
    // Taken and released one at a time: no order between them.
    { std::unique_lock alone(second); }
    std::scoped_lock alone(first);
  }
  // No other thread holds either lock here, so nothing would really block; the recorded order
  // alone causes the abort.
  EXPECT_DEATH(
      {
        std::unique_lock outer(second);
        std::scoped_lock inner(first);
      },
      "\"lock order test: first\" taken while \"lock order test: second\" is held");
}

TEST(CheckedMutex, TryLockIsNeverAnInversionButCountsAsHeld) {
  CheckedMutex<std::mutex> first("try lock test: first");
  CheckedMutex<std::mutex> second("try lock test: second");
  {
    // Records first before second, which the attempt below then goes against.
    std::scoped_lock outer(first);
    std::scoped_lock inner(second);
  }
  std::unique_lock outer(second);
  // Passes against the recorded order, since an attempt that does not wait cannot complete a
  // deadlock.
  std::unique_lock inner(first, std::try_to_lock);
  EXPECT_TRUE(inner.owns_lock());
  // Both are released so that the death statement starts with nothing held.
  inner.unlock();
  outer.unlock();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first lock is taken by an attempt, yet the blocking one is reported as taken while held.
  // Were the attempt not counted, the child would reach the mutex itself and lock it twice.
  EXPECT_DEATH(
      {
        std::unique_lock held(first, std::try_to_lock);
        std::scoped_lock taken(first);
      },
      "\"try lock test: first\" taken while it is held");
}

#endif

}  // namespace
}  // namespace runtime
