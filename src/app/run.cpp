/*
 * Takes the program from its arguments to a running window. run builds the context first, because
 * the identifier for the single-instance claim and the window's settings both come from it. It
 * then claims the instance, creates the window, attaches the commands and handlers, calls setup
 * and enters the loop. A failed build or claim prints its reason to stderr and returns
 * kStartupFailed before any window exists.
 */
#include "src/app/run.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "platform/shell/single_instance.hpp"
#include "src/app/context_thread.hpp"
#include "src/records/debug_text.hpp"

namespace app {
namespace {

shell::AppSettings shell_settings(const ApplicationContext& context, bool automation) {
  // The context has to list at least one window, since front() on an empty list is undefined;
  // further entries are not used.
  const WindowConfig& window = context.config.windows.front();
  shell::AppSettings settings;
  settings.name = context.package.name;
  settings.version = context.config.version;
  settings.window.label = window.label;
  settings.window.title = window.title;
  settings.window.width = static_cast<int>(window.width);
  settings.window.height = static_cast<int>(window.height);
  settings.window.resizable = window.resizable;
  settings.window.maximizable = window.maximizable;
  settings.window.start_page = window.url;
  settings.default_icon = context.default_window_icon;
  settings.automation = automation;
  return settings;
}

}  // namespace

std::string second_instance_line(const std::string& name, const std::vector<std::string>& args,
                                 const std::string& cwd) {
  std::string line = name + ", [";
  // The separator goes before every argument but the first, so no arguments give "[]".
  for (std::size_t i = 0; i < args.size(); ++i)
    line += (i ? ", " : "") + records::debug_quoted(args[i]);
  return line + "], " + cwd;
}

ApplicationContext RunHooks::build_context() const {
  return build_application_context();
}

// A null result makes run skip set_commands.
std::unique_ptr<shell::CommandHandler> RunHooks::dispatcher(shell::App&,
                                                            const ApplicationContext&) const {
  return nullptr;
}

void RunHooks::setup(shell::App&, const ApplicationContext&) const {}

int run(int argc, char** argv, const RunHooks& hooks) {
  auto built = run_on_own_thread<ApplicationContext>("context-build", kContextStackBytes,
                                                     [&hooks] { return hooks.build_context(); });
  if (!built) {
    // Tells a thread that could not be started from a build that failed on it.
    if (built.error().kind == ThreadFailure::Kind::not_started)
      std::cerr << built.error().message << std::endl;
    else
      std::cerr << "the generated application context panicked during creation: "
                << built.error().message << std::endl;
    return kStartupFailed;
  }
  const ApplicationContext context = std::move(*built);

  std::error_code no_cwd;  // a working folder that was removed reads as ""
  shell::SecondStart self{{argv, argv + argc}, std::filesystem::current_path(no_cwd).string()};
  bool automation = false;
  // The whole argument has to equal the flag. args includes argv[0], which is compared too.
  for (const std::string& arg : self.args) automation = automation || arg == kAutomationFlag;

  // Claimed before the window is made, so that a second start hands over its arguments and folder
  // and ends with 0 without showing a window.
  auto instance = shell::SingleInstance::claim(context.config.identifier, self);
  if (!instance) {
    std::cerr << "cannot start the window: " << instance.error() << std::endl;
    return kStartupFailed;
  }
  if (instance->role() == shell::SingleInstance::Role::handed_over) return 0;

  shell::App window(shell_settings(context, automation), *context.assets, context.permissions);
  const std::unique_ptr<shell::CommandHandler> dispatcher = hooks.dispatcher(window, context);
  if (dispatcher) window.set_commands(*dispatcher);

  window.on_close_request([] {
    // The process ends only from the answer's callback; on a "no" nothing is done and the program
    // runs on.
    shell::ask_yes_no(kCloseTitle, kCloseQuestion, [](bool yes) {
      if (yes) shell::exit_process(0);
    });
  });
  instance->listen([&window, &context](shell::SecondStart second) {
    std::cout << second_instance_line(context.package.name, second.args, second.cwd) << std::endl;
    window.emit("single-instance", shell::to_json(second));
  });

  hooks.setup(window, context);
  window.run();
  return 0;
}

}  // namespace app
