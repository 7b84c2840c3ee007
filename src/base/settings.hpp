#pragma once
// The node's settings: compiled-in defaults that environment variables override, so that a
// test network on one machine can point the node at loopback services and at a database of its
// own. Nothing is read from a file. Every variable is listed in the README's settings table.
//
// An unset or empty variable leaves the default. A number that does not read as a whole
// non-negative number in range is refused with kInvalidSetting followed by the variable's name,
// and so is a timer second, a download time limit, an idle connection time-out or a log limit of
// 0, and a mempool limit below kLeastMempoolLimit.
//
// The working folder is resolved here, once: a relative one against the current folder of the
// moment, and through every symbolic link on its path, so that nothing later depends on where the
// process happens to be or on what a link points to; only the resolved path is kept. A folder
// that would be the file system's root (a link to it included), or a default without a data folder
// or home to lie in, is refused with kInvalidSetting followed by kWorkingFolderVariable.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/write_log.hpp"

namespace base {

inline constexpr std::string_view kServiceUrl = "https://service.marrowvale.net";
inline constexpr std::string_view kProbeHost = "example.com";
inline constexpr std::string_view kDatabaseName = "Marrowvale";
inline constexpr std::uint16_t kBalancePort = 33369;

// The updater's minisign public key: the base64 of its two-line key file.
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjVDODAxOEM0OEEzOEM2QwpSV1JzaktOSWpBSElaV"
    "GlYdTBRUW91RFhVN1RjTGtiSzdhbTU0N09jYmU3WTZyUmU2dUpPMDNRMAo=";
inline constexpr std::string_view kMongodbDownloadSite = "https://fastdl.mongodb.org";
// SHA-256 of mongodb-windows-x86_64-8.0.0-signed.msi as its maker publishes it.
inline constexpr std::string_view kMongodbServerSha256 =
    "778f03552b6638822c18a9a2e8996d31cf12e4c9b87ffc73be8ce71e0a8465e9";
// None is pinned for the tools installer yet: until one is set, it is refused.
inline constexpr std::string_view kMongodbToolsSha256 = "";

inline constexpr std::string_view kServiceUrlVariable = "MARROWVALE_SERVICE_URL";
inline constexpr std::string_view kProbeHostVariable = "MARROWVALE_PROBE_HOST";
inline constexpr std::string_view kDatabaseUriVariable = "MARROWVALE_MONGODB_URI";
inline constexpr std::string_view kDatabaseNameVariable = "MARROWVALE_DB_NAME";
inline constexpr std::string_view kBalancePortVariable = "MARROWVALE_BALANCE_PORT";
inline constexpr std::string_view kBalanceTimeoutVariable = "MARROWVALE_BALANCE_TIMEOUT_MS";
inline constexpr std::string_view kServiceTimeoutVariable = "MARROWVALE_SERVICE_TIMEOUT_MS";
inline constexpr std::string_view kRestartPauseVariable = "MARROWVALE_RESTART_PAUSE_MS";
inline constexpr std::string_view kRestartPauseMaxVariable = "MARROWVALE_RESTART_PAUSE_MAX_MS";
inline constexpr std::string_view kTimerSecondVariable = "MARROWVALE_TIMER_SECOND_MS";
inline constexpr std::string_view kDownloadTimeLimitVariable = "MARROWVALE_DOWNLOAD_TIME_LIMIT_MS";
inline constexpr std::string_view kMempoolLimitVariable = "MARROWVALE_MEMPOOL_LIMIT";
inline constexpr std::string_view kMempoolEventSpacingVariable = "MARROWVALE_MEMPOOL_EVENT_MS";
inline constexpr std::string_view kWorkingFolderVariable = "MARROWVALE_WORKING_FOLDER";
// The program's own folder under the user's data folder ($XDG_DATA_HOME, else
// $HOME/.local/share), the working folder unless kWorkingFolderVariable names another.
inline constexpr std::string_view kDataFolderName = "marrowvale";
inline constexpr std::string_view kMaxConnectionsVariable = "MARROWVALE_MAX_CONNECTIONS";
inline constexpr std::string_view kMaxConnectionsPerIpVariable =
    "MARROWVALE_MAX_CONNECTIONS_PER_IP";
inline constexpr std::string_view kIdleConnectionTimeoutVariable =
    "MARROWVALE_IDLE_CONNECTION_TIMEOUT_MS";
inline constexpr std::string_view kFatalEndWaitVariable = "MARROWVALE_FATAL_END_WAIT_MS";
inline constexpr std::string_view kDbOutageLimitVariable = "MARROWVALE_DB_OUTAGE_LIMIT_MS";

inline constexpr std::string_view kUpdaterPubkeyVariable = "MARROWVALE_UPDATER_PUBKEY";
inline constexpr std::string_view kMongodbDownloadSiteVariable = "MARROWVALE_MONGODB_DOWNLOAD_URL";
inline constexpr std::string_view kMongodbServerSha256Variable = "MARROWVALE_MONGODB_SERVER_SHA256";
inline constexpr std::string_view kMongodbToolsSha256Variable = "MARROWVALE_MONGODB_TOOLS_SHA256";

// The most a chain dump archive may declare for the files it extracts: several times what a
// chain's collections take, so that an archive claiming more is refused before it is unpacked.
inline constexpr std::uint64_t kDumpMaxOutputBytes = 16ull << 30;

// The largest update package the updater downloads: several times the program's own size.
inline constexpr std::uint64_t kUpdateMaxPackageBytes = 512ull << 20;

// The most the chain dump's archive may be downloaded with: the allowance of its extraction, since
// an archive holds no more than it unpacks to (the download takes at most the disk's free space
// less its margin besides).
inline constexpr std::uint64_t kDumpMaxDownloadBytes = kDumpMaxOutputBytes;

inline constexpr std::string_view kDumpMaxOutputVariable = "MARROWVALE_DUMP_MAX_OUTPUT_BYTES";
inline constexpr std::string_view kDumpMaxDownloadVariable = "MARROWVALE_DUMP_MAX_DOWNLOAD_BYTES";
inline constexpr std::string_view kUpdateMaxPackageVariable = "MARROWVALE_UPDATE_MAX_PACKAGE_BYTES";
inline constexpr std::string_view kLogMaxBytesVariable = "MARROWVALE_LOG_MAX_BYTES";

inline constexpr std::string_view kInvalidSetting = "invalid setting: ";

// A block is made of at least two transactions, so a mempool must hold two.
inline constexpr std::uint32_t kLeastMempoolLimit = 2;

struct Settings {
  std::string service_url{kServiceUrl};  // the makers' web service, without a trailing "/"
  std::string probe_host{kProbeHost};    // resolved with port 80 to tell that the net is there
  std::string database_uri = "mongodb://localhost:27017";
  std::string database_name{kDatabaseName};
  std::uint16_t balance_port = kBalancePort;  // of every relay's balance service
  // The longest wait for a relay's balance service; the event loop takes no other input while it
  // waits for it, so it must be bounded.
  std::chrono::milliseconds balance_timeout{10'000};
  std::chrono::milliseconds service_timeout{30'000};  // each request to the makers' service
  // The chain dump's download: it may take long, but not for ever (a service trickling bytes
  // would hold the node's start-up); between two bytes, service_timeout.
  std::chrono::milliseconds download_time_limit{7'200'000};
  // The pause before a restarted cycle: the first restart waits restart_pause, each further
  // restart in a row twice the last, at most restart_pause_max.
  std::chrono::milliseconds restart_pause{500};
  std::chrono::milliseconds restart_pause_max{30'000};
  // How long one second of the node's timers lasts (the leader's 30 to 59 s wait and the grace
  // given to its successor). Real time by default; a test network on one machine shortens it so
  // that leaders time out within seconds. Never 0: a leader would time out as it is chosen.
  std::chrono::milliseconds timer_second{1'000};
  // The most transactions the mempool holds; a new one beyond it is refused (and logged) until
  // blocks have taken some. Peers choose what they gossip, so what they can make the node keep
  // is bounded; a block still takes at most 100.
  std::uint32_t mempool_limit = 10'000;
  // The shortest time between two `mempool` events, each the whole mempool (megabytes when it
  // is full): changes within it are shown together at its end. 0 shows every change at once.
  std::chrono::milliseconds mempool_event_spacing{250};
  // Connections peers open to the node, in all and from one IP address; more are refused as
  // they come. Those the node dials (its relays) are not counted and always fit.
  std::uint32_t max_connections = 256;
  std::uint32_t max_connections_per_ip = 16;
  // A connection on which no stream has been open for this long is closed; ping streams do not
  // count. A relay's connection always carries the gossip stream, so only connections that do
  // nothing but answer pings go.
  std::chrono::milliseconds idle_connection_timeout{60'000};
  // How long the window shows the reason of a fault that ends the node before the process ends
  // with its code (sooner when the person closes the application).
  std::chrono::milliseconds fatal_end_wait{15'000};
  // How long the node waits for a chain database that does not answer (a server restarting, a
  // replica set's election) before a failed store or read ends it as any other failure does; 0
  // ends it at the first failure.
  std::chrono::milliseconds db_outage_limit{30'000};
  std::string updater_pubkey{kUpdaterPubkey};  // every update package must verify with it
  std::string mongodb_download_site{kMongodbDownloadSite};  // without a trailing "/"
  std::string mongodb_server_sha256{kMongodbServerSha256};  // lowercase hex
  std::string mongodb_tools_sha256{kMongodbToolsSha256};
  std::uint64_t dump_max_output_bytes = kDumpMaxOutputBytes;        // see kDumpMaxOutputBytes
  std::uint64_t dump_max_download_bytes = kDumpMaxDownloadBytes;    // announced or received
  std::uint64_t update_max_package_bytes = kUpdateMaxPackageBytes;  // announced or received
  // Each of the log's two files (see write_log.hpp); never 0, which would rotate at every line.
  std::uint64_t log_max_bytes = kLogMaxBytes;
  // Absolute and free of symbolic links once loaded: the log, the chain dump's archive and its
  // extraction lie under it, and the bootstrap deletes nothing outside it. Settings built by hand
  // (suites) may leave it empty, which is the current folder.
  std::filesystem::path working_folder{};
};

inline constexpr std::string_view kCannotMakeWorkingFolder = "cannot make the working folder ";
inline constexpr std::string_view kCannotWriteWorkingFolder = "cannot write in the working folder ";
// The file make_working_folder writes and removes again to tell that the folder takes files.
inline constexpr std::string_view kWriteProbeName = ".marrowvale-write-check";

// Creates the working folder with its missing parents (kCannotMakeWorkingFolder + path + ": " +
// reason) and makes sure a file can be written in it (kCannotWriteWorkingFolder + path + ": " +
// reason), so that a program refuses to start on a folder it could not keep its log in.
std::expected<void, std::string> make_working_folder(const Settings& settings);

// The update manifest on the makers' web service.
inline std::string update_manifest_url(const Settings& settings) {
  return settings.service_url + "/downloads/updates.json";
}

using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

// The settings with `lookup` answering each variable (a test's table, say).
std::expected<Settings, std::string> load_settings(const Lookup& lookup);
// The same over the process environment.
std::expected<Settings, std::string> load_settings();

}  // namespace base
