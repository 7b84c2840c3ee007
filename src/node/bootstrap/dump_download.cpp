#include "src/node/bootstrap/dump_download.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/http/client.hpp"
#include "src/node/bootstrap/download_progress.hpp"

namespace node {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string failure(std::string_view prefix, std::string_view reason) {
  return std::string(prefix) + std::string(reason);
}

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// A reply that is no archive: its status and the start of its body, which tells why.
struct Refusal {
  long status = 0;
  std::string body_start;

  // Answers whether more of the body is wanted.
  bool take(std::span<const std::uint8_t> chunk) {
    for (const std::uint8_t byte : chunk) {
      if (body_start.size() == kShownBodyBytes) break;
      // The text reaches the log and the window: one line of plain characters.
      body_start.push_back(byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : ' ');
    }
    return body_start.size() < kShownBodyBytes;
  }
  std::string text() const {
    return std::string(kRefusedStatus) + std::to_string(status) + ": " + body_start;
  }
};

}  // namespace

std::expected<void, std::string> download_file(std::string_view url, const std::string& path,
                                               base::EventSink& sink,
                                               const DownloadLimits& limits) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return std::unexpected(failure(kCannotCreate, std::strerror(errno)));

  // Set by the handlers; the transfer is stopped (kAborted) when one of them is set.
  std::optional<std::string> stopped_with;
  std::optional<DownloadProgress> progress;
  std::optional<Refusal> refusal;
  http::DownloadHandlers handlers{
      [&](const http::ReplyHead& head) {
        if (!is_success(head.status)) {
          refusal.emplace(Refusal{head.status, {}});
        } else if (!head.content_length) {
          stopped_with = std::string(kUnknownLength);
        } else {
          progress.emplace(*head.content_length);
        }
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (refusal) return refusal->take(chunk);
        if (stopped_with) return false;
        if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
          stopped_with = failure(kWriteError, std::strerror(errno));
          return false;
        }
        if (auto report = progress->on_chunk(chunk.size())) sink.emit_text("status", *report);
        return true;
      }};
  http::RequestOptions options;
  options.timeout = limits.time_limit;
  options.connect_timeout = limits.connect_timeout;
  options.stall_timeout = limits.stall_timeout;
  options.body_limit = static_cast<std::size_t>(limits.max_bytes);
  const auto done = http::download(url, handlers, options);
  if (refusal) return std::unexpected(refusal->text());
  if (stopped_with) return std::unexpected(*stopped_with);
  if (!done && done.error().kind == http::ErrorKind::kTooLarge) {
    // What came of an archive that is too large is no archive: nothing of it is kept.
    file.reset();
    std::filesystem::remove(path, ignored);
    return std::unexpected(std::string(kTooLargeArchive) + std::to_string(limits.max_bytes) +
                           " bytes");
  }
  if (!done) {
    // Before the head nothing came back; after it, the body broke off.
    return std::unexpected(failure(progress ? kStreamError : kRequestFailed, done.error().text));
  }
  if (std::fflush(file.get()) != 0) {
    return std::unexpected(failure(kFlushError, std::strerror(errno)));
  }
  sink.emit_text("status", std::string(kDownloaded));
  return {};
}

}  // namespace node
