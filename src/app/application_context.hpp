#pragma once
// The one record the desktop shell is started with, built once at start-up from constants:
// identity and version, the window "main", build, bundle and updater settings, the package
// information, the default window icon, the embedded web interface and the permissions.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/permissions.hpp"

namespace app {

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // a page of the asset table
  std::string title;
  double width = 0;
  double height = 0;
  bool center = false;
  bool fullscreen = false;
  bool maximized = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool drag_drop_enabled = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // the update manifest, the same for every version
  std::string pubkey;                  // base64 of a two-line minisign public-key file
  std::string windows_install_mode;
  std::uint64_t max_package_bytes = 0;  // the largest package downloaded, announced or received
};

struct Configuration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string dev_url;        // the build tooling's; the program never reads it
  std::string frontend_dist;  // likewise
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;
};

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  auto operator<=>(const Version&) const = default;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the build name of the package
};

struct ApplicationContext {
  Configuration config;
  PackageInfo package;
  shell::Icon default_window_icon;
  const shell::AssetTable* assets = nullptr;  // borrowed from the program image
  shell::PermissionAuthority permissions;
};

// Takes nothing and cannot fail but by a fault of its constants, which throws.
ApplicationContext build_application_context();

// "0.32.2" -> {0, 32, 2}; throws on anything else.
Version parse_version(const std::string& text);

}  // namespace app
