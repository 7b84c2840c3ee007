#pragma once
// Which of two waiting inputs goes next when one of them is urgent: the urgent input whenever it
// has something waiting, except that once it has had kStreak turns in a row while the other
// input waited, the other takes the next turn. So what is urgent overtakes any amount of the
// rest, and a flood of urgent input still leaves the rest one turn in kStreak + 1.
//
// Not thread safe: one owner asks it, once per turn it hands out.

#include <cstddef>

namespace runtime {

class UrgentTurns {
 public:
  static constexpr std::size_t kStreak = 16;

  // Whether the next turn is the urgent input's, counted as taken.
  bool urgent_next(bool urgent_waits, bool others_wait) {
    if (!urgent_waits || !others_wait) {
      streak_ = 0;
      return urgent_waits;
    }
    if (streak_ >= kStreak) {
      streak_ = 0;
      return false;
    }
    ++streak_;
    return true;
  }

 private:
  std::size_t streak_ = 0;  // urgent turns in a row while the others waited
};

}  // namespace runtime
