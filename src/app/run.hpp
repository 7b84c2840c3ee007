#pragma once
// The program's entry: has the application context built on its own 8 MiB thread, claims the
// single instance, creates the window "main" from the context and runs the window's loop. Exits
// with 101 when start-up fails.

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/command_handler.hpp"
#include "src/app/application_context.hpp"

namespace app {

// The code the process ends with when the context, the window or the node could not start.
inline constexpr int kStartupFailed = 101;

// What the program puts into the start-up; each default is the start-up's own. A program (or a
// suite) overrides what it adds. run calls build_context on the context's thread and the other
// two on the thread that called run.
class RunHooks {
 public:
  virtual ~RunHooks() = default;

  // The application context; the default is build_application_context.
  virtual ApplicationContext build_context() const;
  // The program's own commands, made once the window exists so that they can emit events through
  // it. The default has none: every command is "not found".
  virtual std::unique_ptr<shell::CommandHandler> dispatcher(
      shell::App& window, const ApplicationContext& context) const;
  // Once, before the loop runs (the program's starts the start-up update check); the default does
  // nothing.
  virtual void setup(shell::App& window, const ApplicationContext& context) const;
};

// The flag that lets WebKitWebDriver drive the window.
inline constexpr std::string_view kAutomationFlag = "--automation";

// Returns the process's exit code when the window's loop ends.
int run(int argc, char** argv, const RunHooks& hooks);

// The second-start line of the running instance: name, the arguments in debug form and the
// working directory: `Marrowvale, ["a", "b\n"], /home`.
std::string second_instance_line(const std::string& name, const std::vector<std::string>& args,
                                 const std::string& cwd);

inline constexpr const char* kCloseTitle = "Exit";
inline constexpr const char* kCloseQuestion = "Are you sure you want to close the application?";

}  // namespace app
