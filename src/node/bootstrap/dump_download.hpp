#pragma once
// The download of the chain dump: the body of a GET written to a file chunk by chunk as it
// arrives (never held whole), with the progress reports of progress.hpp as `status` events.
//
// Steps: an existing file at `path` is removed (its outcome ignored); the file is created
// ("Cannot create file: " + reason); the GET is sent ("Request failed: " + reason, when no reply
// head arrives); a status outside 2xx fails with "The service answered HTTP " + status + ": " +
// the start of its body (at most kShownBodyBytes, printable ASCII only), and nothing of that body
// reaches the file, which stays empty; a reply without a length fails with "Unknown content
// length" (leaving the empty file); every chunk is written ("Write error: " + reason) and
// counted; a body that breaks off or stalls fails with "Stream error: " + reason; the file is
// flushed ("Flush error: " + reason); last the status "Blockchain downloaded.".
//
// The service decides how long the body is, so it is bounded by `max_bytes`: a longer one is
// refused by its Content-Length before a byte is written, or else as soon as it passes the limit,
// with kTooLargeArchive + max_bytes + " bytes", and the file, with whatever had been written, is
// removed.
//
// Blocking: the caller runs it off the coroutine threads. A slow download goes on as long as
// bytes keep coming: it fails ("Stream error: " + reason) once no byte has arrived for
// `stall_timeout`, or when the whole has taken `time_limit`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/base/event_sink.hpp"
#include "src/base/settings.hpp"

namespace node {

inline constexpr std::string_view kCannotCreate = "Cannot create file: ";
inline constexpr std::string_view kRequestFailed = "Request failed: ";
inline constexpr std::string_view kRefusedStatus = "The service answered HTTP ";
inline constexpr std::size_t kShownBodyBytes = 200;
inline constexpr std::string_view kUnknownLength = "Unknown content length";
inline constexpr std::string_view kStreamError = "Stream error: ";
inline constexpr std::string_view kWriteError = "Write error: ";
inline constexpr std::string_view kFlushError = "Flush error: ";
inline constexpr std::string_view kDownloaded = "Blockchain downloaded.";
inline constexpr std::string_view kTooLargeArchive = "The archive is larger than the limit of ";

struct DownloadLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds stall_timeout{30'000};
  std::chrono::milliseconds time_limit{7'200'000};
  std::uint64_t max_bytes = base::kDumpMaxDownloadBytes;
};

std::expected<void, std::string> download_file(std::string_view url, const std::string& path,
                                               base::EventSink& sink,
                                               const DownloadLimits& limits = {});

}  // namespace node
