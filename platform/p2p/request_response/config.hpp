#pragma once

// Every setting of request-response. The defaults are the values the node runs with.

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/p2p/request_response/protocol.hpp"

namespace p2p::request_response {

struct Config {
  std::string protocol{kProtocol};
  std::chrono::seconds request_timeout{30};
  std::size_t max_concurrent_streams = 100;  // per peer, both directions together
  std::size_t max_request_size = 1'048'576;
  std::size_t max_response_size = 10'485'760;
};

}  // namespace p2p::request_response
