/*
 * Formats a time point as the UTC date texts of a block. Both forms go through one helper and
 * differ just in their strftime pattern, so they round alike.
 */
#include "src/chain/block_date.hpp"

#include <ctime>

namespace chain {
namespace {

std::string format_rounded(std::chrono::system_clock::time_point now, const char* format) {
  using namespace std::chrono;
  // Half a second and more rounds up; floor() keeps times before 1970 correct too.
  const auto rounded = floor<seconds>(now + milliseconds{500});
  // The floor has already removed the fraction: 12:00:00.499 is now 12:00:00 and 12:00:00.500 is
  // 12:00:01.
  const std::time_t seconds_since_epoch = system_clock::to_time_t(rounded);
  std::tm utc{};
  gmtime_r(&seconds_since_epoch, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, format, &utc);
  return std::string(text, length);
}

}  // namespace

Clock system_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::string block_date(std::chrono::system_clock::time_point now) {
  return format_rounded(now, "%Y-%m-%dT%H:%M:%S+00:00");
}

std::string genesis_date(std::chrono::system_clock::time_point now) {
  return format_rounded(now, "%Y-%m-%d %H:%M:%S UTC");
}

}  // namespace chain
