/*
 * Builds the node's settings by laying the values of a lookup over the compiled-in defaults, and
 * prepares the folder they name. Texts are taken as they come and numbers are parsed strictly;
 * then the zero and minimum checks run on the results, and the working folder is resolved last.
 * The first fault found is returned as text, and no settings come out with it. Loading creates
 * nothing on disk: make_working_folder does that, in a separate call with the loaded settings.
 */
#include "src/base/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace base {
namespace {

// Parses into a temporary, so `into` keeps its value when the text is refused. from_chars skips no
// leading blank and takes no plus sign, nor a minus for the unsigned types used here. A number too
// large for T is a fault as well: 65536 is refused for the 16-bit balance port.
template <class T>
std::expected<void, std::string> read_number(const Lookup& lookup, std::string_view name, T& into) {
  const auto text = lookup(name);
  if (!text || text->empty()) {
    return {};
  }
  T value{};
  const auto [end, fault] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be used up: "10x" reads as 10 but stops at the x, so it is refused.
  if (fault != std::errc() || end != text->data() + text->size()) {
    return std::unexpected(std::string(kInvalidSetting) + std::string(name));
  }
  into = value;
  return {};
}

std::expected<void, std::string> read_millis(const Lookup& lookup, std::string_view name,
                                             std::chrono::milliseconds& into) {
  // Read as 32 bits, so the longest time that can be set is 4294967295 ms, about 49.7 days. When
  // the variable is unset, count still holds the current value and is written back unchanged.
  std::uint32_t count = static_cast<std::uint32_t>(into.count());
  if (auto read = read_number(lookup, name, count); !read) {
    return read;
  }
  into = std::chrono::milliseconds(count);
  return {};
}

void read_text(const Lookup& lookup, std::string_view name, std::string& into) {
  if (auto text = lookup(name); text && !text->empty()) {
    into = std::move(*text);
  }
}

std::expected<std::filesystem::path, std::string> working_folder(const Lookup& lookup) {
  namespace fs = std::filesystem;
  const auto refused = [] {
    return std::unexpected(std::string(kInvalidSetting) + std::string(kWorkingFolderVariable));
  };
  // The named folder may be relative, but XDG_DATA_HOME and HOME count only when absolute; an
  // empty or relative one falls through to the next choice. With only HOME=/home/user set, the
  // result is /home/user/.local/share/marrowvale.
  const auto named = lookup(kWorkingFolderVariable);
  fs::path folder;
  if (named && !named->empty()) {
    folder = *named;
  } else if (const auto data = lookup("XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) {
    folder = fs::path(*data) / kDataFolderName;
  } else if (const auto home = lookup("HOME"); home && fs::path(*home).is_absolute()) {
    folder = fs::path(*home) / ".local/share" / kDataFolderName;
  } else {
    return refused();
  }
  std::error_code error;
  // Neither this call nor weakly_canonical needs the folder to exist, which matters on a first
  // start, when it has not been made yet.
  folder = fs::absolute(folder, error);
  if (error) return refused();
  // Through every symbolic link of the path, so that the check below sees the folder the files
  // will really be in: a link to the root would otherwise pass as a folder of its own.
  folder = fs::weakly_canonical(folder, error).lexically_normal();
  if (error) return refused();
  // The root would put the bootstrap's "etc" at "/etc".
  if (folder.relative_path().empty()) return refused();
  return folder;
}

}  // namespace

std::expected<void, std::string> make_working_folder(const Settings& settings) {
  std::error_code error;
  // A folder that already exists is no error, so later starts pass here too.
  std::filesystem::create_directories(settings.working_folder, error);
  if (error) {
    return std::unexpected(std::string(kCannotMakeWorkingFolder) +
                           settings.working_folder.string() + ": " + error.message());
  }
  // The log, the dump's download and its extraction are all written here: a folder that takes
  // no file would leave the node running blind, its every log line lost.
  const std::filesystem::path probe = settings.working_folder / kWriteProbeName;
  // Without O_EXCL, a probe left behind by an interrupted start is simply opened and emptied
  // again.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(std::string(kCannotWriteWorkingFolder) +
                           settings.working_folder.string() + ": " + std::strerror(errno));
  }
  ::close(fd);
  // A failure to remove the probe is ignored, since creating it has already answered the question.
  std::filesystem::remove(probe, error);
  return {};
}

std::expected<Settings, std::string> load_settings(const Lookup& lookup) {
  Settings settings;
  read_text(lookup, kServiceUrlVariable, settings.service_url);
  while (settings.service_url.ends_with('/')) {
    settings.service_url.pop_back();
  }
  read_text(lookup, kProbeHostVariable, settings.probe_host);
  read_text(lookup, kDatabaseUriVariable, settings.database_uri);
  read_text(lookup, kDatabaseNameVariable, settings.database_name);
  read_text(lookup, kUpdaterPubkeyVariable, settings.updater_pubkey);
  read_text(lookup, kMongodbDownloadSiteVariable, settings.mongodb_download_site);
  while (settings.mongodb_download_site.ends_with('/')) {
    settings.mongodb_download_site.pop_back();
  }
  read_text(lookup, kMongodbServerSha256Variable, settings.mongodb_server_sha256);
  read_text(lookup, kMongodbToolsSha256Variable, settings.mongodb_tools_sha256);
  // The braced list runs every reader, from first to last, before the loop looks at any result.
  // With several bad numbers, the one earliest in the list is reported.
  for (auto read :
       {read_number(lookup, kBalancePortVariable, settings.balance_port),
        read_millis(lookup, kBalanceTimeoutVariable, settings.balance_timeout),
        read_millis(lookup, kServiceTimeoutVariable, settings.service_timeout),
        read_millis(lookup, kRestartPauseVariable, settings.restart_pause),
        read_millis(lookup, kRestartPauseMaxVariable, settings.restart_pause_max),
        read_millis(lookup, kTimerSecondVariable, settings.timer_second),
        read_millis(lookup, kDownloadTimeLimitVariable, settings.download_time_limit),
        read_number(lookup, kDumpMaxOutputVariable, settings.dump_max_output_bytes),
        read_number(lookup, kDumpMaxDownloadVariable, settings.dump_max_download_bytes),
        read_number(lookup, kUpdateMaxPackageVariable, settings.update_max_package_bytes),
        read_number(lookup, kLogMaxBytesVariable, settings.log_max_bytes),
        read_number(lookup, kMempoolLimitVariable, settings.mempool_limit),
        read_millis(lookup, kMempoolEventSpacingVariable, settings.mempool_event_spacing),
        read_number(lookup, kMaxConnectionsVariable, settings.max_connections),
        read_number(lookup, kMaxConnectionsPerIpVariable, settings.max_connections_per_ip),
        read_millis(lookup, kIdleConnectionTimeoutVariable, settings.idle_connection_timeout),
        read_millis(lookup, kFatalEndWaitVariable, settings.fatal_end_wait),
        read_millis(lookup, kDbOutageLimitVariable, settings.db_outage_limit)}) {
    if (!read) {
      return std::unexpected(read.error());
    }
  }
  // Zero parses as a valid number, so this and the checks below have to catch it on the final
  // values.
  if (settings.timer_second.count() == 0) {
    return std::unexpected(std::string(kInvalidSetting) + std::string(kTimerSecondVariable));
  }
  if (settings.download_time_limit.count() == 0) {
    return std::unexpected(std::string(kInvalidSetting) + std::string(kDownloadTimeLimitVariable));
  }
  if (settings.idle_connection_timeout.count() == 0) {
    return std::unexpected(std::string(kInvalidSetting) +
                           std::string(kIdleConnectionTimeoutVariable));
  }
  if (settings.log_max_bytes == 0) {
    return std::unexpected(std::string(kInvalidSetting) + std::string(kLogMaxBytesVariable));
  }
  if (settings.mempool_limit < kLeastMempoolLimit) {
    return std::unexpected(std::string(kInvalidSetting) + std::string(kMempoolLimitVariable));
  }
  auto folder = working_folder(lookup);
  if (!folder) return std::unexpected(folder.error());
  settings.working_folder = std::move(*folder);
  return settings;
}

std::expected<Settings, std::string> load_settings() {
  return load_settings([](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy of
    // the name. The value is copied too, because a later change to the environment may invalidate
    // the pointer.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  });
}

}  // namespace base
