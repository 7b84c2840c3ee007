#pragma once
// The command `mongodb_download`: makes the machine ready for the node's database, then sends
// `mongodb` "installed". Every failure is final: its text goes to the log, then as `mongodb` to
// the page, and the process ends with exit code 1 through the host; the command then never
// returns. It blocks its thread throughout (downloads, installers, waits): the dispatcher runs it
// on a worker and answers null when it returns.
//
// Two roads:
// - install_on_windows: MongoDB Server 8.0 and the Database Tools 100.8.0 fetched from the
//   download site and installed when their program folders are missing, the tools' folder put
//   on the machine-wide PATH and this process's PATH. The fixed locations and scripts are below.
//   An installer runs only when its download answered 2xx and its SHA-256 is the expected one; the
//   machine PATH is written directly as an expandable value (no 1,024-character cut), and not at
//   all when it could not be read (the process PATH is never written in its place).
// - check_on_linux: nothing is installed; the database address must answer and the restore tool
//   must be on the search path.
// mongodb_download takes the road of the system it was built for.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host/host.hpp"
#include "src/base/event_sink.hpp"
#include "src/base/settings.hpp"

namespace app::mongodb {

struct InstallerSettings {
  std::string download_site;  // "https://host", no trailing "/"
  std::string server_sha256;  // lowercase hex; empty: no installer is trusted
  std::string tools_sha256;
  std::string database_uri;  // what the node opens (the Linux road checks it)
};

// The node's settings for the installer: the download site, the installers' digests and the
// database address.
InstallerSettings installer_settings(const base::Settings& settings);

using WriteLog = std::function<void(std::string_view)>;
// Answers when a server at the address answers a ping, else the failure's text.
using DatabaseProbe = std::function<std::expected<void, std::string>(const std::string& uri)>;

struct Roads {
  host::Host& host;
  base::EventSink& events;
  WriteLog log;
};

void install_on_windows(const Roads& roads, const InstallerSettings& settings);
void check_on_linux(const Roads& roads, const InstallerSettings& settings,
                    const DatabaseProbe& probe);
// The system host, the log file, and on Linux the store's ping (store::ping_server).
void mongodb_download(base::EventSink& events, const InstallerSettings& settings);

// The fixed locations of the Windows road.
namespace windows {
inline constexpr std::string_view kWorkingFolder = "C:\\temp";
inline constexpr std::string_view kServerFolder = "C:\\Program Files\\MongoDB\\Server\\8.0\\bin";
inline constexpr std::string_view kToolsFolder = "C:\\Program Files\\MongoDB\\Tools\\100\\bin";
inline constexpr std::string_view kServerInstaller = "C:\\temp\\mongodb.msi";
inline constexpr std::string_view kToolsInstaller = "C:\\temp\\mongodb-tools.msi";
inline constexpr std::string_view kInstallScript = "C:\\temp\\install_mongodb.bat";
inline constexpr std::string_view kServerDownload =
    "/windows/mongodb-windows-x86_64-8.0.0-signed.msi";
inline constexpr std::string_view kToolsDownload =
    "/tools/db/mongodb-database-tools-windows-x86_64-100.8.0.msi";
inline constexpr std::string_view kEnvironmentKey =
    "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr std::uint32_t kNoWindow = 0x08000000;
inline constexpr std::uint32_t kNoWindowNewGroup = 0x08000200;

// The batch file that installs the server (432 bytes) and the PowerShell text that tells
// running programs to reload the environment (1,074 characters).
std::string_view install_script();
std::string_view broadcast_script();
}  // namespace windows

inline constexpr std::string_view kInstalled = "installed";
inline constexpr std::string_view kPathUpdated =
    "PATH updated. Please restart your applications for MongoDB Tools to be available.";

}  // namespace app::mongodb
