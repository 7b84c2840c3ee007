/*
 * Runs the same steps twice with different reporting: check, download and install, restart. Each
 * function adds up the chunk lengths in a local count that its callback captures by reference, so
 * two runs at once share no count. Failures and the lack of an update return early, which leaves
 * the restart for a successful installation.
 */
#include "src/app/updates.hpp"

#include <cmath>
#include <ostream>

namespace app {

// The limits come before the cast because converting a double that is not a number or out of range
// is undefined. 0 / 0 is caught by the first test, and 5 / 0, which is infinite, by the second.
std::uint32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  const double q = static_cast<double>(received) / static_cast<double>(total) * 100;
  if (std::isnan(q) || q <= 0) return 0;
  if (q >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(q);
}

std::expected<void, std::string> check_for_updates(base::EventSink& events,
                                                   const updater::UpdaterConfig& config,
                                                   const Restart& restart) {
  const auto update = updater::check(config);
  if (!update) {
    events.emit_text("status", "Update check failed: " + update.error());
    return std::unexpected("Failed to check for updates: " + update.error());
  }
  // Two layers: the outer result says whether the check worked, the inner optional whether there
  // is a newer release. Both must hold before the double dereference below.
  if (!update->has_value()) {
    events.emit_event("available", base::EventPayload::json("false"));
    events.emit_text("status", std::string(kNoUpdates));
    return {};
  }
  events.emit_event("available", base::EventPayload::json("true"));
  std::uint64_t received_bytes = 0;
  const auto installed = updater::download_and_install(
      config, **update,
      [&](std::size_t length, std::optional<std::uint64_t> total) {
        received_bytes += length;
        if (total) {
          events.emit_event(
              "progress",
              base::EventPayload::json(std::to_string(progress_percent(received_bytes, *total))));
        }
      },
      [&] { events.emit_text("status", std::string(kDownloadFinished)); });
  if (!installed) {
    events.emit_text("status", "Update failed: " + installed.error());
    return std::unexpected("Failed to download and install update: " + installed.error());
  }
  events.emit_text("status", std::string(kUpdateInstalled));
  restart(config.program_path);
  return {};
}

void auto_update(const updater::UpdaterConfig& config, std::ostream& out, std::ostream& err,
                 const Restart& restart) {
  const auto update = updater::check(config);
  if (!update) {
    out << "Failed to check for updates: " << update.error() << std::endl;
    return;
  }
  if (!update->has_value()) {
    out << kNoUpdates << std::endl;
    return;
  }
  std::uint64_t received_bytes = 0;
  const auto installed = updater::download_and_install(
      config, **update,
      [&](std::size_t length, std::optional<std::uint64_t> total) {
        received_bytes += length;
        out << "downloaded " << received_bytes << " from "
            << (total ? "Some(" + std::to_string(*total) + ")" : std::string("None")) << std::endl;
      },
      [&] { out << "download finished" << std::endl; });
  if (!installed) {
    err << "Failed to download and install update: " << installed.error() << std::endl;
    return;
  }
  // The flush matters: a restart replaces the process, and text still in the buffer would be lost.
  out << "update installed" << std::endl;
  restart(config.program_path);
}

}  // namespace app
