// The property every reader's fuzz target checks: whatever a reader accepts writes a text that
// reads back to an equal value and writes the same bytes again. A breach aborts, which the
// fuzzer reports as a crash.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace records::fuzz {

template <typename Value, typename Decode, typename Encode>
void check_round_trip(std::string_view input, Decode decode, Encode encode) {
  auto first = decode(input);
  if (!first) return;
  const std::string text = encode(*first);
  auto second = decode(text);
  if (!second || !(*second == *first) || encode(*second) != text) std::abort();
}

}  // namespace records::fuzz
