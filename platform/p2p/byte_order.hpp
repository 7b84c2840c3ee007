#pragma once

// Orders byte strings as std::less would (shorter prefix first). Sets and maps keyed by byte
// vectors use it because g++ 12 misreads the bounds of the standard library's own byte
// comparison at -O3 and stops the release build with -Wstringop-overread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace p2p {

struct BytesLess {
  bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
    const std::size_t common = std::min(a.size(), b.size());
    if (common != 0) {
      if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) {
        return order < 0;
      }
    }
    return a.size() < b.size();
  }
};

}  // namespace p2p
