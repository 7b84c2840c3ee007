#include "platform/runtime/heap.hpp"
#include "platform/runtime/unhandled_failure.hpp"
#include "src/app/run.hpp"
#include "src/app/updates_hook.hpp"
#include "src/app/window_commands.hpp"
#include "src/base/process_exit.hpp"

int main(int argc, char** argv) {
  runtime::keep_freed_heap();
  // A fault that escapes a command or node task is the program's end: logged, then exit code 1.
  runtime::set_unhandled_failure_handler(base::exit_after_task_failure);
  app::RunHooks hooks;
  hooks.dispatcher = app::program_dispatcher();
  hooks.setup = [](shell::App&, const app::ApplicationContext& context) {
    app::start_auto_update(app::updater_config(context));
  };
  return app::run(argc, argv, std::move(hooks));
}
