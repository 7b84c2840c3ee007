#include "src/node/loop/database_wait.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <expected>
#include <string>
#include <vector>

#include "src/base/testing/recording_sink.hpp"

namespace node {
namespace {

using Result = std::expected<int, std::string>;

std::vector<std::string> statuses(const base::testing::RecordingSink& sink) {
  std::vector<std::string> texts;
  for (const auto& event : sink.events()) {
    if (event.name == "status") texts.push_back(event.payload.value);
  }
  return texts;
}

// A call that answers `results` in turn, and a database whose pings answer `pings` in turn
// (answering once they run out).
struct Outage {
  std::deque<Result> results;
  std::deque<bool> pings;
  int calls = 0;
  int pinged = 0;

  Result call() {
    ++calls;
    Result next = results.front();
    if (results.size() > 1) results.pop_front();
    return next;
  }
  bool answers() {
    ++pinged;
    if (pings.empty()) return true;
    const bool answer = pings.front();
    pings.pop_front();
    return answer;
  }
};

TEST(DatabaseWait, RunsTheCallAgainWhenTheDatabaseWasAwayOrCameBack) {
  const Result failed = std::unexpected(std::string("Failed to update validator waiting"));
  const std::string waiting(kDatabaseWaiting);
  const std::string back(kDatabaseBack);
  const struct {
    const char* name;
    std::deque<Result> results;
    std::deque<bool> pings;
    std::chrono::milliseconds limit;
    Result answer;
    int calls;
    int pinged;
    std::vector<std::string> statuses;
  } cases[] = {
      {"a success asks nothing", {1}, {}, std::chrono::seconds(30), 1, 1, 0, {}},
      // The database answers: the call is run once more, in case its server came back while
      // the call waited for it; failing again, the failure is the call's own.
      {"a failure while the database answers",
       {failed},
       {true, true},
       std::chrono::seconds(30),
       failed,
       2,
       2,
       {}},
      {"back while the call failed", {failed, 5}, {true}, std::chrono::seconds(30), 5, 2, 1, {}},
      {"away twice, then back",
       {failed, 7},
       {false, false, true},
       std::chrono::seconds(30),
       7,
       2,
       3,
       {waiting, back}},
      // Back, then failing on its own: no second wait.
      {"back, then its own failure",
       {failed},
       {false, true, true},
       std::chrono::seconds(30),
       failed,
       2,
       3,
       {waiting, back}},
      {"away twice within one limit",
       {failed, failed, 3},
       {false, true, false, true},
       std::chrono::seconds(30),
       3,
       3,
       4,
       {waiting, back, waiting, back}},
      {"a limit of 0 asks nothing",
       {failed},
       {false},
       std::chrono::milliseconds(0),
       failed,
       1,
       0,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outage outage{c.results, c.pings};
    base::testing::RecordingSink sink;
    const DatabaseWait wait{[&] { return outage.answers(); }, sink, c.limit,
                            std::chrono::milliseconds(0)};
    EXPECT_EQ(wait.run([&] { return outage.call(); }), c.answer);
    EXPECT_EQ(outage.calls, c.calls);
    EXPECT_EQ(outage.pinged, c.pinged);
    EXPECT_EQ(statuses(sink), c.statuses);
  }
}

// Past the limit the failure stands: the call is not run again, and the window was told of the
// wait only.
TEST(DatabaseWait, PastTheLimitTheFailureStands) {
  base::testing::RecordingSink sink;
  int calls = 0;
  const DatabaseWait wait{[] { return false; }, sink, std::chrono::milliseconds(1),
                          std::chrono::milliseconds(1)};
  const Result answer = wait.run([&]() -> Result {
    ++calls;
    return std::unexpected(std::string("Failed to choose leader"));
  });
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(statuses(sink), std::vector<std::string>{std::string(kDatabaseWaiting)});
}

}  // namespace
}  // namespace node
