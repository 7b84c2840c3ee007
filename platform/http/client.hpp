#pragma once
// A small blocking HTTP client over libcurl: GET, POST with a JSON body, and a streamed download
// that hands the reply head and then the body chunk by chunk. Plain HTTP and HTTPS (the system's
// certificate store) and no other scheme: any other URL is refused with kInvalidRequest before
// anything is opened; redirects are not followed; no proxy from the environment is used.
//
// Every call makes its own connection (nothing is pooled) and blocks the calling thread until
// the reply is complete, the time limit passes or the connection fails, so callers running on
// coroutine threads hand the call to a worker pool of their own first. Safe to call from many
// threads at once.
//
// A reply of any status is a success: the caller decides what a status means. Failures are
// values: kInvalidRequest (the URL cannot be used), kTimeout (a limit of RequestOptions ran out),
// kTransport (no reply: the name did not resolve, the connection was refused or broke),
// kTooLarge (the body is longer than `body_limit`).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/errors.hpp"

namespace http {

inline constexpr std::size_t kDefaultBodyLimit = 1024 * 1024;

struct RequestOptions {
  // The whole exchange, from the start of the connection to the last byte of the reply; 0: no
  // limit on the whole (a long download is bounded by `stall_timeout` instead).
  std::chrono::milliseconds timeout{30'000};
  // When set: the exchange fails with kTimeout once no byte of the reply has arrived for this
  // long (counted from the start of the exchange, then from each byte), however long the whole
  // has taken and however slowly the bytes come. It is checked about once a second while
  // nothing arrives, so a stall is noticed up to a second late.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // Resolving the name and setting up the connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{10'000};
  // The body's length is the remote side's to choose unless bounded: a longer body fails with
  // kTooLarge, refused by its stated length before a byte is read or else as soon as it grows
  // past the limit; never more than this is held (get and post_json) or handed to on_chunk
  // (download). Each caller sets what fits the reply it expects; a download, whose body goes to
  // disk, sets what it may take there.
  std::size_t body_limit = kDefaultBodyLimit;
};

struct Response {
  long status = 0;
  std::string content_type;  // the Content-Type header's value, empty when none was sent
  std::string body;
};

std::expected<Response, Error> get(std::string_view url, const RequestOptions& options = {});

// POSTs `json` with "Content-Type: application/json".
std::expected<Response, Error> post_json(std::string_view url, std::string_view json,
                                         const RequestOptions& options = {});

// The reply head of a streamed download: its status and, when the server sent one, the length
// of the body in bytes.
struct ReplyHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

struct DownloadHandlers {
  // Called once, before the first chunk (also when the body is empty).
  std::function<void(const ReplyHead&)> on_head;
  // Called for each piece of the body, in order; answering false stops the download, which
  // then fails with kAborted.
  std::function<bool(std::span<const std::uint8_t>)> on_chunk;
};

// GETs `url` and streams its body; answers the reply head when the body has arrived whole. A body
// refused by its stated length fails before on_head is called.
std::expected<ReplyHead, Error> download(std::string_view url, const DownloadHandlers& handlers,
                                         const RequestOptions& options = {});

}  // namespace http
