#pragma once
// Ping settings. The defaults are the node's: a 20 s timeout and an interval so long that each
// connection is in practice pinged once, when it opens.

#include <chrono>

namespace p2p::ping {

struct Config {
  std::chrono::seconds timeout{20};
  std::chrono::seconds interval{60'000'000};
};

}  // namespace p2p::ping
