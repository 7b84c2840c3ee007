#pragma once
// Texts of ping's failures.

#include <string_view>

namespace p2p::ping::errors {

inline constexpr std::string_view kTimeout = "ping timed out";
inline constexpr std::string_view kMismatch = "ping answer differs from what was sent";

}  // namespace p2p::ping::errors
