#pragma once
// The program's updater: reads the release manifest, and downloads, verifies and installs a
// newer release's package in place of the program file.
//
// The manifest (JSON) names the newest release and, per target, its package and the package's
// minisign signature (the base64 of the signature file):
//   {"version": "0.33.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://.../package", "signature": "..."}}}
// A release counts as an update when its version is above the running one and the manifest has
// an entry for the target. The package is the new program file itself.
//
// download_and_install streams the package into a staged file of its own beside the program
// (created exclusively under a fresh name, so that no other download or file is ever written
// into), flushes and closes it, verifies the signature with the configured public key over the
// file as it then lies on disk (read through a read-only mapping, never copied into memory), and
// only then renames it over the program file (keeping the program's permissions). A package
// larger than `max_package_bytes`, announced or received, is refused as soon as that shows.
// Whatever fails (a refused download, a short or oversized one, a missing, malformed or wrong
// signature) leaves the program file untouched and the staged file removed, and is answered
// with the updater's error text.
//
// One installation runs at a time in the process: a second download_and_install waits until the
// first has ended, then runs its own, so that two update paths never install a file the other
// is still writing.
//
// Both calls block their thread (callers on coroutine threads hand them to a worker pool).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/client.hpp"

namespace updater {

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  auto operator<=>(const Version&) const = default;
};

// "1.2.3", with an optional leading "v" and anything after a '-' or '+' ignored.
std::optional<Version> parse_version(std::string_view text);

// The largest package the updater downloads unless its caller says otherwise (the program
// passes its setting): several times the program's own size.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;

struct UpdaterConfig {
  std::string endpoint;  // the manifest's URL
  std::string pubkey;    // the minisign public key: its file's text, or that text in base64
  Version current;
  std::string target = "linux-x86_64";
  std::string program_path;  // the file an installation replaces
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  // The package download's; the manifest is fetched with the client's defaults.
  http::RequestOptions options{.timeout = std::chrono::milliseconds(0),
                               .stall_timeout = std::chrono::milliseconds(60'000),
                               .connect_timeout = std::chrono::milliseconds(10'000)};
};

struct Update {
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;  // the base64 of the signature file; empty: the release has none
};

namespace errors {
inline constexpr std::string_view kManifestStatus = "Manifest request failed with status: ";
inline constexpr std::string_view kBadManifest = "the update manifest cannot be read";
inline constexpr std::string_view kDownloadStatus = "Download request failed with status: ";
inline constexpr std::string_view kUnsigned = "the update package has no signature";
// Followed by the limit in bytes.
inline constexpr std::string_view kTooLarge = "the update package is larger than the limit of ";
}  // namespace errors

// No update: std::nullopt.
std::expected<std::optional<Update>, std::string> check(const UpdaterConfig& config);

// The chunk's length and the announced total length, once per chunk in order.
using OnChunk = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

std::expected<void, std::string> download_and_install(const UpdaterConfig& config,
                                                      const Update& update, const OnChunk& on_chunk,
                                                      const std::function<void()>& on_finish);

}  // namespace updater
