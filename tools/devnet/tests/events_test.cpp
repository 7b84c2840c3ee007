/*
 * Checks the event log that tests use to wait for what relays do, and the text given to its
 * events. Appends, some from a second thread, are matched against waits that start at a position
 * counted from the first event ever appended. Because positions keep counting after old events are
 * dropped, a reader can hold one across appends and miss only what the log no longer keeps.
 */
#include "tools/devnet/events.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace devnet {
namespace {

Event numbered(std::int64_t number) {
  return Event{EventKind::kBlockAppended, "127.1.1.1", {}, {}, {}, number};
}

EventLog::Match number_is(std::int64_t number) {
  // The number is captured by value, so the predicate stays valid after this call returns.
  return [number](const Event& e) { return e.number == number; };
}

TEST(EventLog, WaitsFromAPositionForAnEventStillToCome) {
  EventLog log;
  log.append(numbered(1));
  const std::size_t mark = log.size();
  std::thread later([&] {
    log.append(numbered(2));
    log.append(numbered(1));
  });
  // The earlier event of the same kind does not answer a wait from the mark.
  auto seen = log.wait_for(number_is(1), std::chrono::seconds(20), mark);
  // Joined before the assertion, since a failed ASSERT returns at once and destroying a joinable
  // thread would terminate the process.
  later.join();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(log.size(), 3U);
  EXPECT_FALSE(log.wait_for(number_is(7), std::chrono::milliseconds(1)).has_value());

  runtime::ThreadPool pool(1);
  // The append may land before or after the wait begins, and the event is expected either way.
  std::thread last([&] { log.append(numbered(3)); });
  auto awaited = runtime::testing::run_blocking(
      pool, runtime::with_timeout(std::chrono::seconds(20), log.next(number_is(3))));
  last.join();
  ASSERT_TRUE(awaited.has_value());
  EXPECT_EQ(awaited->number, 3);
}

TEST(EventLog, KeepsTheLatestEventsAndCountsEveryOne) {
  EventLog log(3);
  for (std::int64_t i = 1; i <= 5; ++i) {
    log.append(numbered(i));
  }
  EXPECT_EQ(log.size(), 5U);
  const auto kept = log.snapshot();
  ASSERT_EQ(kept.size(), 3U);
  EXPECT_EQ(kept.front().number, 3);
  EXPECT_FALSE(log.wait_for(number_is(1), std::chrono::milliseconds(1)).has_value());
  // Positions start at 0, so number 4 sits at position 3: a wait from 3 finds it, one from 4 does
  // not.
  EXPECT_TRUE(log.wait_for(number_is(4), std::chrono::milliseconds(1), 3).has_value());
  EXPECT_FALSE(log.wait_for(number_is(4), std::chrono::milliseconds(1), 4).has_value());

  // A reader that follows the log gets what is kept since its position, and moves on.
  std::size_t position = 1;
  // Position 1 held number 2, which is already dropped, so reading starts at the oldest kept event
  // and yields 3, 4 and 5. The position then moves to 5, the total appended.
  auto taken = log.take_since(position, std::chrono::milliseconds(1));
  ASSERT_EQ(taken.size(), 3U);
  EXPECT_EQ(taken.front().number, 3);
  EXPECT_EQ(position, 5U);
  EXPECT_TRUE(log.take_since(position, std::chrono::milliseconds(1)).empty());
  log.append(numbered(6));
  EXPECT_EQ(log.take_since(position, std::chrono::milliseconds(1)).at(0).number, 6);
  EXPECT_EQ(describe(taken.front()), "block appended relay=127.1.1.1 number=3");
}

TEST(EventKindName, EveryKindHasItsOwnName) {
  const std::map<EventKind, std::string_view> names = {
      {EventKind::kPeerConnected, "peer connected"},
      {EventKind::kPeerDisconnected, "peer disconnected"},
      {EventKind::kPeerSubscribed, "peer subscribed"},
      {EventKind::kHandshakeAnswered, "handshake answered"},
      {EventKind::kSyncMessage, "sync message"},
      {EventKind::kValidatorAnswered, "validator answered"},
      {EventKind::kBlockAppended, "block appended"},
      {EventKind::kBlockIgnored, "block ignored"},
      {EventKind::kGossipReceived, "gossip received"},
      {EventKind::kRelayAnnounced, "relay announced"},
      {EventKind::kBalanceAnswered, "balance answered"},
      {EventKind::kRelayListServed, "relay list served"},
      {EventKind::kTransactionSubmitted, "transaction submitted"},
      {EventKind::kRelayStopped, "relay stopped"},
      {EventKind::kRelayStarted, "relay started"},
      {EventKind::kChainCaughtUp, "chain caught up"},
  };
  std::set<std::string_view> seen;
  for (const auto& [kind, name] : names) {
    EXPECT_EQ(event_kind_name(kind), name) << static_cast<int>(kind);
    // The insert fails when two kinds share a name.
    EXPECT_TRUE(seen.insert(event_kind_name(kind)).second) << name;
  }
  // The table above names every kind, from the first to the last.
  for (int kind = 0; kind <= static_cast<int>(EventKind::kChainCaughtUp); ++kind) {
    // Relies on kChainCaughtUp being the last enumerator: a kind added after it escapes this loop
    // until the bound is moved.
    EXPECT_TRUE(names.contains(static_cast<EventKind>(kind))) << kind;
  }
  // Empty fields and a number of 0 are left out of the text.
  EXPECT_EQ(describe(Event{EventKind::kTransactionSubmitted, {}, {}, "ab12", {}, 0}),
            "transaction submitted detail=ab12");
}

}  // namespace
}  // namespace devnet
