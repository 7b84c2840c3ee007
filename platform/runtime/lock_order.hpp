#pragma once
// The order in which blocking locks are taken, checked in debug builds.
//
// Two threads that take the same two locks in opposite orders can deadlock, but only when they
// meet at the wrong moment: a run that never meets them passes. So the order is checked on
// every acquisition instead. Each lock has a name; each thread keeps the names of the checked
// locks it holds. The first time a lock B is taken while A is held, "A before B" is recorded for
// the whole process. A later acquisition that contradicts what is recorded (A taken while B is
// held, directly or through a chain: A before B before C, then A taken while C is held) is an
// inversion: the process writes both names to standard error and aborts, before it blocks on
// the lock. A lock taken while a lock of the same name is held is reported the same way.
//
// try_lock never blocks, so it is never an inversion; the lock it takes counts as held.
//
// In optimised builds (NDEBUG) CheckedMutex is the plain mutex under another name: nothing is
// recorded or checked. Under ThreadSanitizer too: the checker's own lock would order every two
// threads that take checked locks and so hide their races from it, and the sanitizer reports
// inverted lock orders itself.
//
// Thread safety: LockOrder and CheckedMutex may be used from any thread.

#include <expected>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

// `taken` was asked for while `held` was held, against the recorded order.
struct LockOrderInversion {
  std::string held;
  std::string taken;
  std::string text() const;
};

// The recorded orders of one process (or of one test): a graph of names, an edge from A to B
// for "A before B".
class LockOrder {
 public:
  LockOrder() = default;
  LockOrder(const LockOrder&) = delete;
  LockOrder& operator=(const LockOrder&) = delete;

  // Checks that `taken` may be taken while every lock of `held` is held, and records each
  // "held before taken" that is new. On an inversion nothing is recorded.
  std::expected<void, LockOrderInversion> acquire(std::span<const std::string_view> held,
                                                  std::string_view taken);

  // The process's own, which every CheckedMutex reports to.
  static LockOrder& process();

 private:
  bool reaches(std::string_view from, std::string_view to) const;

  std::mutex mutex_;  // guards after_; a leaf lock, never held while another is taken
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> after_;
};

#if !defined(NDEBUG) && !defined(__SANITIZE_THREAD__)
#define MARROWVALE_LOCK_ORDER_CHECKED 1
#endif

#ifdef MARROWVALE_LOCK_ORDER_CHECKED
namespace lock_order {
// The calling thread's part of the check, for CheckedMutex: `acquiring` checks against the
// thread's held locks (aborting on an inversion), `acquired` adds the name to them, `released`
// removes it. `name` must outlive the lock's holding.
void acquiring(std::string_view name);
void acquired(std::string_view name);
void released(std::string_view name);
}  // namespace lock_order
#endif

#ifndef MARROWVALE_LOCK_ORDER_CHECKED

template <class Mutex>
class CheckedMutex : public Mutex {
 public:
  explicit CheckedMutex(std::string_view name) : name_(name) {}
  std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

#else

// A mutex (std::mutex, std::shared_mutex) whose acquisitions are checked against the process's
// lock order under the given name, which must outlive the mutex (a string literal). Satisfies
// the same lock requirements as `Mutex`, so std::unique_lock, std::scoped_lock and
// std::shared_lock take it as they take the plain mutex.
template <class Mutex>
class CheckedMutex {
 public:
  explicit CheckedMutex(std::string_view name) : name_(name) {}
  CheckedMutex(const CheckedMutex&) = delete;
  CheckedMutex& operator=(const CheckedMutex&) = delete;

  std::string_view name() const { return name_; }

  void lock() {
    lock_order::acquiring(name_);
    mutex_.lock();
    lock_order::acquired(name_);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    lock_order::acquired(name_);
    return true;
  }
  void unlock() {
    lock_order::released(name_);
    mutex_.unlock();
  }
  void lock_shared() requires requires(Mutex& m) { m.lock_shared(); }
  {
    lock_order::acquiring(name_);
    mutex_.lock_shared();
    lock_order::acquired(name_);
  }
  bool try_lock_shared() requires requires(Mutex& m) { m.try_lock_shared(); }
  {
    if (!mutex_.try_lock_shared()) return false;
    lock_order::acquired(name_);
    return true;
  }
  void unlock_shared() requires requires(Mutex& m) { m.unlock_shared(); }
  {
    lock_order::released(name_);
    mutex_.unlock_shared();
  }

 private:
  Mutex mutex_;
  std::string_view name_;
};

#endif

}  // namespace runtime
