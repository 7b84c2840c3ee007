#include "bench/p2p/js_node.hpp"

#include <cctype>

namespace bench {
bool reply_ok(std::string_view reply) {
  return reply.starts_with("{\"ok\":true");
}

std::string reply_error(std::string_view reply) {
  if (reply.empty()) {
    return "the js node did not answer";
  }
  std::string error = interop::json_field(std::string(reply), "error");
  return error.empty() ? std::string(reply) : error;
}

std::vector<std::int64_t> reply_integers(std::string_view reply, std::string_view name) {
  std::vector<std::int64_t> integers;
  const std::string key = "\"" + std::string(name) + "\":";
  auto at = reply.find(key);
  if (at == std::string_view::npos) {
    return integers;
  }
  at += key.size();
  // Up to the end of the value: the bracket closing the array, or the number's end.
  int depth = 0;
  std::int64_t value = 0;
  bool in_number = false;
  for (; at < reply.size(); ++at) {
    const char c = reply[at];
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      value = value * 10 + (c - '0');
      in_number = true;
      continue;
    }
    if (in_number) {
      integers.push_back(value);
      value = 0;
      in_number = false;
    }
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    }
    if (depth == 0) {
      break;
    }
  }
  if (in_number) {
    integers.push_back(value);
  }
  return integers;
}

}  // namespace bench
