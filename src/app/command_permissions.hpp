#pragma once
// Which shell plugin commands the page in the window "main" may invoke: exactly the 88 keys of
// the app, clipboard text, event, image, menu, path, resources, tray, webview and window
// commands granted to it. Everything else with the "plugin:" prefix is refused; the program's
// own commands are outside this check (the shell answers them for the embedded pages only).

#include <string>
#include <vector>

#include "platform/shell/permissions.hpp"

namespace app {

inline constexpr const char* kMainWindow = "main";

// The command keys granted to "main", in key order.
std::vector<std::string> main_window_command_keys();

// Each key granted locally to the window pattern "main", compiled once here.
shell::PermissionAuthority build_permission_authority();

}  // namespace app
