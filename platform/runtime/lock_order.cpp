/*
 * Keeps a directed graph of lock names and refuses an acquisition that would close a cycle in it.
 * A thread passes through acquiring, which tests its held names against the graph and adds the new
 * edges, before it blocks, and through acquired once it has the lock; released drops the name
 * again. The held names are per thread, while the graph is shared under mutex_.
 */
#include "platform/runtime/lock_order.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace runtime {

std::string LockOrderInversion::text() const {
  if (held == taken) {
    return "lock order: \"" + taken + "\" taken while it is held";
  }
  return "lock order: \"" + taken + "\" taken while \"" + held + "\" is held, but \"" + held +
         "\" was taken while \"" + taken + "\" was held";
}

std::expected<void, LockOrderInversion> LockOrder::acquire(std::span<const std::string_view> held,
                                                           std::string_view taken) {
  std::scoped_lock guard(mutex_);
  // Checking all held names before adding an edge keeps the graph free of cycles. With A to B and
  // B to C recorded, taking A while C is held reaches C from A and is refused.
  for (std::string_view before : held) {
    if (before == taken || reaches(taken, before)) {
      return std::unexpected(LockOrderInversion{std::string(before), std::string(taken)});
    }
  }
  for (std::string_view before : held) {
    auto it = after_.find(before);
    if (it == after_.end())
      it = after_.emplace(std::string(before), std::set<std::string, std::less<>>{}).first;
    it->second.emplace(taken);
  }
  return {};
}

// The views point into the strings of after_, so the caller must hold mutex_ throughout.
bool LockOrder::reaches(std::string_view from, std::string_view to) const {
  std::vector<std::string_view> pending{from};
  std::set<std::string_view> seen{from};
  while (!pending.empty()) {
    const std::string_view at = pending.back();
    pending.pop_back();
    auto it = after_.find(at);
    if (it == after_.end()) continue;
    for (const std::string& next : it->second) {
      if (next == to) return true;
      if (seen.insert(next).second) pending.push_back(next);
    }
  }
  return false;
}

LockOrder& LockOrder::process() {
  static LockOrder order;
  return order;
}

#ifdef MARROWVALE_LOCK_ORDER_CHECKED
namespace lock_order {
namespace {

// The checked locks the calling thread holds, in the order it took them.
std::vector<std::string_view>& held_here() {
  thread_local std::vector<std::string_view> held;
  return held;
}

}  // namespace

void acquiring(std::string_view name) {
  if (auto checked = LockOrder::process().acquire(held_here(), name); !checked) {
    std::cerr << checked.error().text() << std::endl;
    std::abort();
  }
}

void acquired(std::string_view name) {
  held_here().push_back(name);
}

void released(std::string_view name) {
  std::vector<std::string_view>& held = held_here();
  // Locks are mostly released in reverse order, but need not be.
  if (auto it = std::find(held.rbegin(), held.rend(), name); it != held.rend()) {
    // base() of a reverse iterator lies one past its element, hence the next: from [A, B, A],
    // releasing A drops the last one.
    held.erase(std::next(it).base());
  }
}

}  // namespace lock_order
#endif

}  // namespace runtime
