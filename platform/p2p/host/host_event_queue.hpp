#pragma once
// The host's events waiting for the application (Host::next_event). An event its behaviour
// marked urgent (GenerateEventAction::urgent) is taken ahead of the others waiting, by the rule
// of runtime::UrgentTurns: urgent events first, each kind in the order it came, and the others
// still get one turn in UrgentTurns::kStreak + 1 while urgent ones flood. The two kinds are
// counted apart (waiting), so the host can bound each without a flood of the one taking the
// other's room.
//
// Thread safety: push and waiting on any thread; one coroutine at a time in pop.

#include <cstddef>
#include <deque>
#include <memory>

#include "platform/p2p/host/host_event.hpp"
#include "platform/runtime/async_condition.hpp"
#include "platform/runtime/urgent_turns.hpp"

namespace p2p {

class HostEventQueue {
 public:
  void push(HostEvent event, bool urgent);
  // Events of the one kind or the other waiting now.
  std::size_t waiting(bool urgent);
  // The next event, as the header says; waits for one.
  Awaitable<HostEvent> pop();

 private:
  // Shared, as a waiter's abort reaches it only so.
  std::shared_ptr<runtime::AsyncCondition> condition_ = std::make_shared<runtime::AsyncCondition>();
  // Under condition_->mutex().
  std::deque<HostEvent> urgent_;
  std::deque<HostEvent> others_;
  runtime::UrgentTurns turns_;
};

}  // namespace p2p
