#include "platform/runtime/heap.hpp"
#include "platform/runtime/unhandled_failure.hpp"
#include "src/app/run.hpp"
#include "src/app/updates_hook.hpp"
#include "src/app/window_commands.hpp"
#include "src/base/process_exit.hpp"

namespace {

// The window program: its commands, and the update check at start-up.
class ProgramHooks final : public app::RunHooks {
 public:
  std::unique_ptr<shell::CommandHandler> dispatcher(
      shell::App& window, const app::ApplicationContext& context) const override {
    return app::program_dispatcher(window, context);
  }
  void setup(shell::App&, const app::ApplicationContext& context) const override {
    app::start_auto_update(app::updater_config(context));
  }
};

}  // namespace

int main(int argc, char** argv) {
  runtime::keep_freed_heap();
  // A fault that escapes a command or node task is the program's end: logged, then exit code 1.
  runtime::set_unhandled_failure_handler(base::exit_after_task_failure);
  return app::run(argc, argv, ProgramHooks());
}
