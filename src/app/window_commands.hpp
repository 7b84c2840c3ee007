#pragma once
// The dispatcher behind the window: invocations come from the page's bridge, replies go back
// through it, and the commands' events (and the node's) are broadcast to the page.

#include <memory>

#include "platform/shell/app.hpp"
#include "platform/shell/command_handler.hpp"
#include "src/app/application_context.hpp"
#include "src/app/dispatcher.hpp"
#include "src/base/event_sink.hpp"

namespace app {

// Every event goes to every page handler of the window, its payload as JSON.
class WindowEvents final : public base::EventSink {
 public:
  // `window` must outlive the sink's last emission.
  explicit WindowEvents(shell::App& window) : window_(window) {}
  void emit_event(std::string_view name, const base::EventPayload& payload) override;

 private:
  shell::App& window_;
};

class WindowCommands final : public shell::CommandHandler {
 public:
  explicit WindowCommands(Dispatcher dispatcher) : dispatcher_(std::move(dispatcher)) {}
  bool invoke(const shell::Invocation& call, shell::Reply& reply) override;

 private:
  Dispatcher dispatcher_;
};

// The program's dispatcher for `window` (its RunHooks::dispatcher): the settings from the
// environment, worker pools of its own for the commands and the node, the node program's chain
// operations, the installer and the updater configured from `context`. A setting that does not
// read ends the start-up the way a failed start does (the text on standard error).
std::unique_ptr<shell::CommandHandler> program_dispatcher(shell::App& window,
                                                          const ApplicationContext& context);

}  // namespace app
