/*
 * Builds what stands behind the window's commands. program_dispatcher loads the settings, makes
 * the working folder and points the log at it, then creates ProgramCommands, which owns the two
 * thread pools, the event sink, the process end and the dispatcher. A call from the window passes
 * through WindowCommands to the dispatcher, which is given WindowOperations for the node, the
 * installer, the updater and the exit. The answer returns through a callback that settles the
 * window's reply.
 */
#include "src/app/window_commands.hpp"

#include <iostream>

#include "platform/runtime/offload.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/app/mongodb_install.hpp"
#include "src/app/process_end.hpp"
#include "src/app/run.hpp"
#include "src/app/updates.hpp"
#include "src/app/updates_hook.hpp"
#include "src/base/process_exit.hpp"
#include "src/base/settings.hpp"
#include "src/base/write_log.hpp"
#include "src/node/network/network_task.hpp"
#include "src/node/network/node_operations.hpp"

namespace app {
namespace {

// Used for each of the two pools, so blocking calls can fill their own four threads without taking
// those of the tasks.
constexpr std::size_t kWorkerThreads = 4;

// The window program's operations: the node runs on the task pool with its blocking calls on the
// blocking pool, the installer and the updater run on the blocking pool, and the process ends
// through ProcessEnd.
class WindowOperations final : public CommandOperations {
 public:
  WindowOperations(std::shared_ptr<WindowEvents> events, std::shared_ptr<ProcessEnd> end,
                   base::Settings settings, updater::UpdaterConfig updates,
                   boost::asio::any_io_executor tasks, boost::asio::any_io_executor blocking)
      : events_(std::move(events)),
        end_(std::move(end)),
        installer_(mongodb::installer_settings(settings)),
        settings_(std::move(settings)),
        updates_(std::move(updates)),
        tasks_(std::move(tasks)),
        blocking_(std::move(blocking)) {}

  boost::asio::awaitable<void> run_node(node::SeedPhrase phrase,
                                        std::string wallet) const override {
    // The node gets end_ as its event sink, not events_: ProcessEnd then sees what was emitted and
    // need not show a fatal reason twice. The callback holds its own shared pointer, so ProcessEnd
    // lives as long as the callback does.
    node::NodeServices node{end_,
                            settings_,
                            tasks_,
                            blocking_,
                            std::make_unique<node::NodeOperations>(),
                            [end = end_](int code) { end->node_ends(code); },
                            {}};
    co_await node::run_network(std::move(node), std::move(phrase), std::move(wallet));
  }

  // Both block their thread throughout; mongodb_download ends the process on any failure.
  boost::asio::awaitable<CommandReply> mongodb_download() const override {
    // The lambda is a local of the coroutine and stays in its frame while the pool runs it. It
    // uses this object's members, so the object must outlive the wait.
    auto install = [this] { mongodb::mongodb_download(*events_, installer_); };
    co_await blocking_.run(install);
    co_return "null";
  }
  boost::asio::awaitable<CommandReply> check_for_updates() const override {
    auto check = [this] {
      // The namespace is needed: inside the class the bare name finds the member function, which
      // takes no arguments.
      return app::check_for_updates(
          *events_, updates_, [](const std::string& program) { shell::restart_process(program); });
    };
    auto checked = co_await blocking_.run(check);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return "null";
  }

  // Goes through ProcessEnd and not straight to the exit, so a close during a fatal end keeps the
  // node's code.
  void exit_process(int code) const override { end_->person_closes(code); }

 private:
  std::shared_ptr<WindowEvents> events_;
  std::shared_ptr<ProcessEnd> end_;
  // Must stay declared before settings_: members are initialised in this order, and the
  // installer's settings are read from the parameter before it is moved into settings_.
  mongodb::InstallerSettings installer_;
  base::Settings settings_;
  updater::UpdaterConfig updates_;
  boost::asio::any_io_executor tasks_;
  runtime::Offload blocking_;
};

// The dispatcher with the pools its tasks run on; the pools stop only with the window's
// handler, at the end of the program.
class ProgramCommands final : public shell::CommandHandler {
 public:
  // The wait time is read from settings before the last initialiser moves them away; this holds
  // because end_ is declared before commands_.
  ProgramCommands(shell::App& window, base::Settings settings, updater::UpdaterConfig updates)
      : events_(std::make_shared<WindowEvents>(window)),
        end_(std::make_shared<ProcessEnd>(events_, settings.fatal_end_wait,
                                          [](int code) { base::exit_process(code); })),
        commands_(Dispatcher(services(std::move(settings), std::move(updates)))) {}

  bool invoke(const shell::Invocation& call, shell::Reply& reply) override {
    return commands_.invoke(call, reply);
  }

 private:
  CommandServices services(base::Settings settings, updater::UpdaterConfig updates) {
    CommandServices services;
    services.events = events_;
    services.store = {settings.database_uri, settings.database_name};
    services.service_url = settings.service_url;
    services.service_timeout = settings.service_timeout;
    services.tasks = tasks_.executor();
    services.blocking = blocking_.executor();
    // Moves the settings, so the fields above have to be copied out of them first.
    services.operations =
        std::make_shared<WindowOperations>(events_, end_, std::move(settings), std::move(updates),
                                           tasks_.executor(), blocking_.executor());
    return services;
  }

  // The order of these members matters. services() uses the pools, events_ and end_ while
  // commands_ is being built, so they must come before it. Destruction runs the other way: the
  // dispatcher goes first and the pools last.
  runtime::ThreadPool tasks_{kWorkerThreads};
  runtime::ThreadPool blocking_{kWorkerThreads};
  std::shared_ptr<WindowEvents> events_;
  std::shared_ptr<ProcessEnd> end_;
  WindowCommands commands_;
};

}  // namespace

void WindowEvents::emit_event(std::string_view name, const base::EventPayload& payload) {
  window_.emit(name, payload.json_text());
}

bool WindowCommands::invoke(const shell::Invocation& call, shell::Reply& reply) {
  // Checked before the reply is moved, so for an unknown name the caller still holds a usable
  // reply.
  if (!Dispatcher::knows(call.name)) return false;
  // The answer may come after this call has returned, so the reply moves to shared storage owned
  // by the callback instead of being kept by reference.
  auto answer = std::make_shared<shell::Reply>(std::move(reply));
  return dispatcher_.invoke(call.name, call.args_json, [answer](CommandReply result) {
    if (result) {
      answer->resolve(std::move(*result));
    } else {
      answer->reject(std::move(result.error()));
    }
  });
}

std::unique_ptr<shell::CommandHandler> program_dispatcher(shell::App& window,
                                                          const ApplicationContext& context) {
  auto loaded = base::load_settings();
  if (!loaded) {
    std::cerr << loaded.error() << std::endl;
    // The lines below dereference the loaded settings, so they rely on this call not returning.
    base::exit_process(kStartupFailed);
  }
  if (auto made = base::make_working_folder(*loaded); !made) {
    std::cerr << made.error() << std::endl;
    base::exit_process(kStartupFailed);
  }
  // Before the window runs a command: every line of the program goes to the working folder.
  base::use_log_folder(loaded->working_folder, loaded->log_max_bytes);
  return std::make_unique<ProgramCommands>(window, std::move(*loaded), updater_config(context));
}

}  // namespace app
