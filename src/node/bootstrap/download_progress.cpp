/*
 * Keeps running totals and compares them with the last report, so that most small chunks yield no
 * text.
 */
#include "src/node/bootstrap/download_progress.hpp"

namespace node {

std::optional<std::string> DownloadProgress::on_chunk(std::uint64_t size) {
  received_ += size;
  if (total_ == 0) {
    if (received_ - last_bytes_ <= kReportBytes) return std::nullopt;
    last_bytes_ = received_;
    return std::string(kDownloading) + std::to_string(received_) + " bytes";
  }
  const std::uint64_t percent = received_ * 100 / total_;
  // With a total of 200,000,000, the byte rule fires first: 5,242,880 bytes received report 2%,
  // and the next count starts from 4,000,000.
  const std::uint64_t reported_at = last_percent_ * total_ / 100;
  if (percent < last_percent_ + kReportPercent && received_ - reported_at <= kReportBytes) {
    return std::nullopt;
  }
  last_percent_ = percent;
  return std::string(kDownloading) + std::to_string(percent) + "%";
}

}  // namespace node
