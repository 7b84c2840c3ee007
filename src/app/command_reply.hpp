#pragma once
// The answer of one command of the web interface: a JSON value for the page (the compact JSON of
// the body's result, "null" for none), or an error text with which the page's call fails.

#include <expected>
#include <string>

namespace tools::for_front {

using CommandReply = std::expected<std::string, std::string>;

// Where a command body reaches the chain store: each call opens its own handle there.
struct StoreAddress {
  std::string uri;
  std::string name;
};

}  // namespace tools::for_front
