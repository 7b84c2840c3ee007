#pragma once
// A value that belongs to one strand. Only code running on that strand reads or changes it, one
// handler at a time, so it takes no lock; a coroutine on the strand that lends a reference to
// work it awaits (a function handed to the blocking pool) passes the value on and gets it back
// when the work is done.
//
// Until bind() the value has no owner and any thread may use it: the thread that makes it sets
// it up before it is shared, and suites that drive the parts of an owner one at a time never
// bind it. After bind(), a debug build aborts, naming the value, when it is used on a thread
// that is not running the strand: the claim that the strand alone touches it is checked on
// every use. Optimised builds (NDEBUG) check nothing.
//
// Thread safety: none of its own; that is the point. bind() before the value is shared.

#include <boost/asio/any_io_executor.hpp>
#include <string_view>
#include <utility>

namespace runtime {

namespace detail {
// Aborts, naming `what`, unless the calling thread runs `strand`.
void require_running_in(const boost::asio::any_io_executor& strand, std::string_view what);
}  // namespace detail

template <class T>
class StrandOwned {
 public:
  // `name` (a string literal) names the value in the abort's text.
  explicit StrandOwned(std::string_view name, T value = T{})
      : value_(std::move(value)), name_(name) {}
  StrandOwned(const StrandOwned&) = delete;
  StrandOwned& operator=(const StrandOwned&) = delete;

  // REQUIRES: `strand` is a strand (runtime::is_strand).
  void bind(boost::asio::any_io_executor strand) {
#ifndef NDEBUG
    owner_ = std::move(strand);
#else
    (void)strand;
#endif
  }

  T& operator*() {
    check();
    return value_;
  }
  const T& operator*() const {
    check();
    return value_;
  }
  T* operator->() {
    return &**this;
  }
  const T* operator->() const {
    return &**this;
  }

  std::string_view name() const {
    return name_;
  }

 private:
  void check() const {
#ifndef NDEBUG
    if (owner_) detail::require_running_in(owner_, name_);
#endif
  }

  T value_;
  std::string_view name_;
#ifndef NDEBUG
  boost::asio::any_io_executor owner_;
#endif
};

}  // namespace runtime
