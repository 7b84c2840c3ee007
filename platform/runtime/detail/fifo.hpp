#pragma once
// The value queue under a channel: first in, first out, over one vector. Nothing is allocated
// before the first value, and the storage is kept once the queue has drained (a deque allocates
// as it is made, and most channels carry a value or two at a time: a signal, a reply).
//
// Not thread-safe: the channel's mutex guards it.

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace runtime::detail {

template <class T>
class Fifo {
 public:
  bool empty() const { return head_ == items_.size(); }

  void push_back(T value) {
    // Taken values leave their slots at the front; they go once the storage is full, so the
    // vector grows only with what is queued.
    if (head_ > 0 && items_.size() == items_.capacity()) {
      items_.erase(items_.begin(), std::next(items_.begin(), static_cast<std::ptrdiff_t>(head_)));
      head_ = 0;
    }
    items_.push_back(std::move(value));
  }

  // REQUIRES: !empty().
  T pop_front() {
    T value = std::move(items_[head_++]);
    if (head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    }
    return value;
  }

 private:
  std::vector<T> items_;
  std::size_t head_ = 0;  // the oldest value not taken yet
};

}  // namespace runtime::detail
