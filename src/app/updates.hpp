#pragma once
// The two update paths over the program's updater (platform/updater): both check the manifest,
// download and verify the package, install it in place of the program file and restart.
//
// - check_for_updates, the command behind the updates view, reports to the page: `available`
//   (false: no update; true: one, before the download), `progress` (whole percents, only when
//   the package's length is announced), `status` ("No updates available", "Download finished",
//   "Update installed", or "Update check failed: " / "Update failed: " + the updater's error).
//   It answers the command's error text when the check or the installation fails; after a
//   successful installation it restarts, so the page gets no reply.
// - auto_update, started once at start-up, reports on standard output (a failed download or
//   installation on standard error), that there is no update included, and never to the page.
//
// A package is installed only when its signature verifies with the configured key; anything
// else is refused with the updater's error and the program file stays as it was. Both block
// their thread (the dispatcher and the setup hook run them on workers).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "platform/updater/updater.hpp"
#include "src/base/event_sink.hpp"

namespace app {

// Starts `program` afresh in place of this process; does not return (a test's may).
using Restart = std::function<void(const std::string& program)>;

std::expected<void, std::string> check_for_updates(base::EventSink& events,
                                                   const updater::UpdaterConfig& config,
                                                   const Restart& restart);

void auto_update(const updater::UpdaterConfig& config, std::ostream& out, std::ostream& err,
                 const Restart& restart);

// received / total x 100, limited to 0 .. 4,294,967,295 (not a number: 0), cut to a whole.
std::uint32_t progress_percent(std::uint64_t received, std::uint64_t total);

inline constexpr std::string_view kNoUpdates = "No updates available";
inline constexpr std::string_view kDownloadFinished = "Download finished";
inline constexpr std::string_view kUpdateInstalled = "Update installed";

}  // namespace app
