#include "src/app/updates_hook.hpp"

#include <unistd.h>

#include <array>
#include <iostream>
#include <thread>

#include "platform/shell/app.hpp"
#include "src/app/updates.hpp"

namespace app {
namespace {

// This program's file; a file replaced since the start reads "... (deleted)".
std::string program_path() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "/proc/self/exe";
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace

updater::UpdaterConfig updater_config(const ApplicationContext& context) {
  updater::UpdaterConfig config;
  config.endpoint = context.config.updater.endpoints.front();
  config.pubkey = context.config.updater.pubkey;
  config.max_package_bytes = context.config.updater.max_package_bytes;
  const Version& version = context.package.version;
  config.current = {version.major, version.minor, version.patch};
  config.program_path = program_path();
  return config;
}

void start_auto_update(updater::UpdaterConfig config) {
  // The check belongs to the process's whole life: a restart or the process's end finishes it.
  std::thread([config = std::move(config)] {
    auto_update(config, std::cout, std::cerr,
                [](const std::string& program) { shell::restart_process(program); });
  }).detach();
}

}  // namespace app
