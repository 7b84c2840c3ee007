#pragma once
// The largest magnitude a decimal holds, the edge the arithmetic and text suites test at.

#include <string_view>

namespace decimal::testing {

inline constexpr std::string_view kMax = "79228162514264337593543950335";  // 2^96 - 1

}  // namespace decimal::testing
