#pragma once
// One js-libp2p node of js/node.mjs as a child process, driven by JSON lines: the benchmark
// sends a command and reads the node's one-line answer. Every wait is bounded, so a stuck node
// fails the benchmark instead of hanging it. The child ends with the object.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr std::string_view kJsMissing =
    "js-libp2p nodes not installed in bench/p2p/js (run scripts/setup)";

class JsNode {
 public:
  // Starts the node; available() is false when Node or the packages are not installed, or the
  // node did not come up.
  JsNode();
  ~JsNode();
  JsNode(const JsNode&) = delete;
  JsNode& operator=(const JsNode&) = delete;

  bool available() const { return !address_.empty(); }
  const std::string& address() const { return address_; }  // with its /p2p suffix

  // Sends one command and answers the reply line; empty when the node gave none within `limit`.
  std::string command(const std::string& json,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  std::string read_line(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int to_node_ = -1;
  int from_node_ = -1;
  std::string unread_;
  std::string address_;
};

// True when a reply line reports success.
bool reply_ok(std::string_view reply);

// What went wrong, from a reply that does not report success.
std::string reply_error(std::string_view reply);

// The integers of the reply's field `name` in the order they stand (an array, nested or not, or
// a single number); empty when the field is absent.
std::vector<std::int64_t> reply_integers(std::string_view reply, std::string_view name);

}  // namespace bench
