#pragma once
// Where the application's own commands (names without the "plugin:" prefix) go.

#include <string>

#include "platform/shell/reply.hpp"

namespace shell {

struct Invocation {
  std::string name;       // the command's bare name
  std::string args_json;  // its arguments, a JSON object as the page sent it
  std::string window;     // the label of the calling window
};

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Called on the main thread, without a permission check. Returns false when `call.name` is no
  // command of the application: the shell then fails the call with "Command <name> not found"
  // and `reply` stays unused. Otherwise the handler takes `reply` and answers it at most once,
  // from any thread, or never.
  virtual bool invoke(const Invocation& call, Reply& reply) = 0;
};

}  // namespace shell
