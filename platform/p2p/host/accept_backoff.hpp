#pragma once
// The pause of a listener whose accept keeps failing (out of file descriptors, say): trying
// again at once would spin, and the condition passes only once connections end. The pause
// starts short, doubles with each failure in a row up to a second, and starts over after an
// accept that succeeded.

#include <algorithm>
#include <chrono>

namespace p2p {

class AcceptBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{10};
  static constexpr std::chrono::milliseconds kLongest{1000};

  // The pause before the next accept, after a failed one.
  std::chrono::milliseconds after_failure() {
    const auto pause = next_;
    next_ = std::min(next_ * 2, kLongest);
    return pause;
  }
  void after_success() { next_ = kFirst; }

 private:
  std::chrono::milliseconds next_ = kFirst;
};

}  // namespace p2p
