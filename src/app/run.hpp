#pragma once
// The program's entry: has the application context built on its own 8 MiB thread, claims the
// single instance, creates the window "main" from the context and runs the window's loop. Exits
// with 101 when start-up fails.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/command_handler.hpp"
#include "src/app/application_context.hpp"

namespace app {

// The code the process ends with when the context, the window or the node could not start.
inline constexpr int kStartupFailed = 101;

// The program's own commands: the dispatcher is made once the window exists, so that it can
// emit events through it.
using DispatcherFactory =
    std::function<std::unique_ptr<shell::CommandHandler>(shell::App&, const ApplicationContext&)>;

struct RunHooks {
  DispatcherFactory dispatcher;  // none: every command is "not found"
  // Once, before the loop runs (the program's starts the start-up update check).
  std::function<void(shell::App&, const ApplicationContext&)> setup;
  std::function<ApplicationContext()> build_context = build_application_context;
};

// The flag that lets WebKitWebDriver drive the window.
inline constexpr std::string_view kAutomationFlag = "--automation";

// Returns the process's exit code when the window's loop ends.
int run(int argc, char** argv, RunHooks hooks);

// The second-start line of the running instance: name, the arguments in debug form and the
// working directory: `Marrowvale, ["a", "b\n"], /home`.
std::string second_instance_line(const std::string& name, const std::vector<std::string>& args,
                                 const std::string& cwd);

inline constexpr const char* kCloseTitle = "Exit";
inline constexpr const char* kCloseQuestion = "Are you sure you want to close the application?";

}  // namespace app
