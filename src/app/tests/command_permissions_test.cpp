/*
 * Checks the permission table of the main window: the key list has the expected size, and the
 * authority from build_permission_authority() grants that same list and compares whole keys. List
 * and authority come from separate calls, so the first test ties them together by count and by
 * membership. The later tests then narrow who may ask, by window and by origin.
 */
#include "src/app/command_permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using shell::Origin;

TEST(CommandPermissions, GrantsExactlyTheEightyEightKeys) {
  const auto keys = app::main_window_command_keys();
  EXPECT_EQ(keys.size(), 88u);
  // A set drops repeats, so a key listed twice would give 87 here while the vector still counted
  // 88.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 88u);
  const auto authority = app::build_permission_authority();
  EXPECT_EQ(authority.allowed().size(), 88u);
  for (const auto& key : keys)
    EXPECT_TRUE(authority.allows(key, "main", "main", Origin::local)) << key;
}

TEST(CommandPermissions, TheWindowMainMayInvokeOnlyWhatIsGranted) {
  const auto authority = app::build_permission_authority();
  const auto allowed = [&](const std::string& key) {
    return authority.allows(key, "main", "main", Origin::local);
  };
  for (const char* key :
       {"plugin:clipboard-manager|read_text", "plugin:clipboard-manager|write_text",
        "plugin:window|set_title", "plugin:event|listen", "plugin:event|unlisten",
        "plugin:app|version", "plugin:app|name"})
    EXPECT_TRUE(allowed(key)) << key;
  // The last three differ from a granted key by a trailing blank, a capital letter or a cut-off
  // name: matching is exact, without trimming or prefixes.
  for (const char* key :
       {"plugin:clipboard-manager|read_image", "plugin:clipboard-manager|write_image",
        "plugin:clipboard-manager|write_html", "plugin:clipboard-manager|clear",
        "plugin:window|set_size", "plugin:window|close", "plugin:window|hide",
        "plugin:updater|check", "plugin:updater|download_and_install", "plugin:dialog|ask",
        "plugin:process|exit", "plugin:process|restart", "plugin:cli|cli_matches",
        "plugin:webview|print", "plugin:app|app_hide", "plugin:window|set_title ",
        "plugin:Window|set_title", "plugin:window|"})
    EXPECT_FALSE(allowed(key)) << key;
}

TEST(CommandPermissions, NoOtherWindowNorARemotePageMayInvokeAny) {
  const auto authority = app::build_permission_authority();
  for (const auto& key : app::main_window_command_keys()) {
    EXPECT_FALSE(authority.allows(key, "other", "other", Origin::local)) << key;
    EXPECT_FALSE(authority.allows(key, "main", "main", Origin::remote)) << key;
  }
}

}  // namespace
