#pragma once
// Hashes recognised for a span of time after they were added: for what can come again only
// while its message may still be on its way through the gossip mesh. An entry is forgotten once
// more than `window` has passed since it was added (a hash added again counts from its newest
// addition); and, whatever the pace of additions, the list holds at most cap + 1 entries
// (KnownHashes drops the oldest first), so outside input cannot make it grow without bound.
// Times come from the caller's steady clock (so a suite can step them), each no earlier than the
// one before.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string_view>

#include "src/node/loop/known_hashes.hpp"

namespace node {

class RecentHashes {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  RecentHashes(std::chrono::steady_clock::duration window, std::size_t cap)
      : window_(window), hashes_(cap) {}

  void push_back(std::string_view hash, TimePoint now) {
    forget_before(now);
    const std::size_t before = hashes_.size();
    hashes_.push_back(hash);
    if (hashes_.size() == before) added_.pop_front();  // the list was full: its oldest went
    added_.push_back(now);
  }
  // Whether `hash` was added no more than `window` before `now`.
  bool contains(std::string_view hash, TimePoint now) {
    forget_before(now);
    return hashes_.contains(hash);
  }
  std::size_t size() const { return hashes_.size(); }

 private:
  void forget_before(TimePoint now) {
    while (!added_.empty() && now - added_.front() > window_) {
      added_.pop_front();
      hashes_.pop_front();
    }
  }

  std::chrono::steady_clock::duration window_;
  KnownHashes hashes_;
  std::deque<TimePoint> added_;  // when each entry of `hashes_` was added, in the same order
};

}  // namespace node
