/*
 * Turns a fixed table of plugins and their commands into the permission set of the main window.
 * The table is flattened into full command keys, and build_permission_authority then attaches a
 * local-origin grant to each key and hands the finished map to the shell's authority. A command
 * absent from the table gets no entry in that map, so the table is the place to widen or narrow
 * access.
 */
#include "src/app/command_permissions.hpp"

#include <algorithm>
#include <string_view>

namespace app {
namespace {

// The views point at string literals, which last as long as the program, so a row owns only its
// vector.
struct PluginGrant {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// The default groups of the core plugins, the clipboard's text commands and the window title.
const std::vector<PluginGrant>& granted() {
  // Built on the first call and shared by reference afterwards; the language guards the
  // initialisation when several threads arrive together.
  static const std::vector<PluginGrant> grants = {
      {"app", {"identifier", "name", "version", "shell_version"}},
      {"clipboard-manager", {"read_text", "write_text"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "set_title",
        "theme",
        "title"}},
  };
  return grants;
}

}  // namespace

std::vector<std::string> main_window_command_keys() {
  std::vector<std::string> keys;
  // Plugin `event` with command `emit` gives the shell's prefix followed by `event|emit`.
  for (const PluginGrant& grant : granted())
    for (const std::string_view command : grant.commands)
      keys.push_back(std::string(shell::kPluginPrefix) + std::string(grant.plugin) + "|" +
                     std::string(command));
  // Sorting the finished keys keeps the promised order wherever a row is added to the table.
  std::sort(keys.begin(), keys.end());
  return keys;
}

shell::PermissionAuthority build_permission_authority() {
  shell::GrantMap allowed;
  // The returned vector lives until the loop ends and its strings are not const, so each key can
  // be moved into the map.
  for (std::string& key : main_window_command_keys()) {
    shell::CommandGrant grant;
    grant.origin = shell::Origin::local;
    grant.windows.emplace_back(kMainWindow);
    allowed[std::move(key)].push_back(std::move(grant));
  }
  return shell::PermissionAuthority(std::move(allowed), {});
}

}  // namespace app
