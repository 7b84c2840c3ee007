#pragma once
// One native window over GTK 3 showing a WebKitGTK web view whose pages come only from an
// embedded asset table under app://localhost/, each served with kContentSecurityPolicy, with a
// page bridge: the page invokes commands (plugin commands checked against a permission
// authority and answered by the shell; the application's own commands handed to a
// CommandHandler) and listens to events that the application emits from any thread.
//
// Only the embedded top document invokes anything: the bridge exists in the top frame alone,
// its native end is out of reach of every page script, and a command from a document of any
// other origin is refused with "Command <name> not allowed by ACL", the application's commands
// like the plugin ones.
//
// Page side, present before any page script runs:
//   window.__shell.invoke(name, args) -> Promise of the reply value, rejected with the error text
//   window.__shell.transformCallback(fn) -> callback id for "plugin:event|listen"'s `handler`
//   window.__shell.unregisterCallback(id)
// Plugin commands the shell answers itself: plugin:event|listen {event, handler} -> event id,
// plugin:event|unlisten {event, eventId}, plugin:clipboard-manager|read_text -> text ("" when
// the clipboard holds none), plugin:clipboard-manager|write_text {text},
// plugin:window|set_title {value}, plugin:app|name, plugin:app|version.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/assets.hpp"
#include "platform/shell/command_handler.hpp"
#include "platform/shell/permissions.hpp"

namespace shell {

struct WindowSettings {
  std::string label = "main";
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool maximizable = true;
  std::string start_page = "index.html";  // a path of the asset table, without its leading "/"
};

// A square RGBA image, rows from the top; borrowed for the life of the process.
struct Icon {
  std::span<const std::uint8_t> rgba;
  int size = 0;
};

struct AppSettings {
  std::string name;     // answered to plugin:app|name
  std::string version;  // answered to plugin:app|version
  WindowSettings window;
  Icon default_icon;
  // Lets WebKitWebDriver take the window over (tests).
  bool automation = false;
};

class App {
 public:
  // Initialises GTK; `assets` and `permissions` must outlive the App.
  App(AppSettings settings, const AssetTable& assets, const PermissionAuthority& permissions);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Where the application's commands go from now on; it must outlive the App. Until one is set,
  // every application command fails as not found.
  void set_commands(CommandHandler& commands);

  // Called on the main thread for every request to close the window; the window stays open.
  // Without a hook the window closes and run() returns.
  void on_close_request(std::function<void()> hook);

  // Creates the window, opens the start page and runs the main loop until the window is gone.
  void run();

  // Delivers `payload_json` (a JSON value) as event `event` to every page handler listening to
  // it, in the order of emission. Safe from any thread.
  void emit(std::string_view event, std::string payload_json);

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

// Shows a warning dialog without an owner window and returns at once; `answer` runs on the main
// thread with true for Yes. Safe from any thread.
void ask_yes_no(std::string title, std::string message, std::function<void(bool)> answer);

// Ends the process at once with `code`, after flushing the standard streams.
[[noreturn]] void exit_process(int code);
// Replaces the process with a fresh start of the same program and arguments.
[[noreturn]] void restart_process();
// The same with the program file at `program`: after an update has replaced the file, the
// running image is no longer what the path holds.
[[noreturn]] void restart_process(const std::string& program);

}  // namespace shell
