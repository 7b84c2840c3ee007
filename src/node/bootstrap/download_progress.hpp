#pragma once
// The progress reports of the chain-dump download, without any I/O: fed the size of every chunk
// written, it answers the status text to emit, if any.
//
// With a known length `total` (above 0): percent = received × 100 / total, rounded down; a report
// is due when percent has risen by kReportPercent since the last report, or when more than
// kReportBytes have arrived since the position of the last reported percent. Its text is
// "Downloading Blockchain... " + percent + "%". So 1,000,000 bytes in chunks of 10,000 give
// exactly the reports 5%, 10%, ... 100%.
//
// A length of 0 with data arriving is taken as an unknown length (no percentage can be
// computed): a report is due whenever more than kReportBytes have arrived since the last one,
// with the text "Downloading Blockchain... " + received + " bytes".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace node {

inline constexpr std::uint64_t kReportPercent = 5;
inline constexpr std::uint64_t kReportBytes = 5'242'879;
inline constexpr std::string_view kDownloading = "Downloading Blockchain... ";

class DownloadProgress {
 public:
  explicit DownloadProgress(std::uint64_t total) : total_(total) {}

  // Counts a chunk written; answers the report it makes due.
  std::optional<std::string> on_chunk(std::uint64_t size);

  std::uint64_t received() const { return received_; }

 private:
  std::uint64_t total_;
  std::uint64_t received_ = 0;
  std::uint64_t last_percent_ = 0;
  std::uint64_t last_bytes_ = 0;  // unknown length: the bytes of the last report
};

}  // namespace node
