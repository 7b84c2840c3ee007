// The dates a block carries: the current UTC time rounded to the nearest whole second (half a
// second rounds up), in RFC 3339 form with the offset "+00:00", or, in the first block's header
// alone, as date, space, time, space, "UTC".
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace chain {

// Where block making reads the time; tests pass a fixed reading.
using Clock = std::function<std::chrono::system_clock::time_point()>;
Clock system_clock();

// "YYYY-MM-DDTHH:MM:SS+00:00".
std::string block_date(std::chrono::system_clock::time_point now);
// "YYYY-MM-DD HH:MM:SS UTC": the header date of the first block.
std::string genesis_date(std::chrono::system_clock::time_point now);

}  // namespace chain
