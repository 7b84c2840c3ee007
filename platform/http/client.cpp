#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace http {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

constexpr const char* kAllowedSchemes = "http,https";

void initialise_library() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One exchange in flight: the handle and what the callbacks fill in.
struct Exchange {
  Easy easy;
  const DownloadHandlers* handlers = nullptr;
  std::string* body = nullptr;  // collects the body when there are no handlers
  std::size_t body_limit = 0;   // of the body, collected or handed on
  std::size_t received = 0;     // of the body so far
  bool head_reported = false;
  bool stopped_by_caller = false;
  bool body_too_large = false;
  std::optional<std::chrono::milliseconds> stall_timeout{};
  std::chrono::steady_clock::time_point last_arrival{};
  bool stalled = false;

  void note_arrival() { last_arrival = std::chrono::steady_clock::now(); }

  ReplyHead head() const {
    ReplyHead head;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      head.content_length = static_cast<std::uint64_t>(length);
    }
    return head;
  }

  void report_head() {
    if (!head_reported && handlers != nullptr && handlers->on_head) {
      head_reported = true;
      handlers->on_head(head());
    }
    head_reported = true;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  exchange.note_arrival();
  exchange.report_head();
  if (length > exchange.body_limit - exchange.received) {
    exchange.body_too_large = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  exchange.received += length;
  if (exchange.handlers == nullptr) {
    exchange.body->append(data, length);
    return length;
  }
  if (exchange.handlers->on_chunk && !exchange.handlers->on_chunk(std::span(
                                         reinterpret_cast<const std::uint8_t*>(data), length))) {
    exchange.stopped_by_caller = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  return length;
}

std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
  static_cast<Exchange*>(user)->note_arrival();
  return size * count;
}

// libcurl's own low-speed rule is an average over a window: a trickle below it is cut while
// bytes keep coming, and one just above it runs for ever. A stall here is time without a byte.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (std::chrono::steady_clock::now() - exchange.last_arrival < *exchange.stall_timeout) {
    return 0;
  }
  exchange.stalled = true;
  return 1;  // libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

std::expected<Exchange, Error> prepare(std::string_view url, const RequestOptions& options) {
  initialise_library();
  Exchange exchange{Easy(curl_easy_init())};
  CURL* easy = exchange.easy.get();
  if (easy == nullptr) {
    return std::unexpected(
        Error{ErrorKind::kInvalidRequest, std::string(errors::kClientPrefix) + "no handle"});
  }
  const std::string url_text(url);
  if (curl_easy_setopt(easy, CURLOPT_URL, url_text.c_str()) != CURLE_OK) {
    return std::unexpected(Error{ErrorKind::kInvalidRequest,
                                 std::string(errors::kClientPrefix) + "invalid URL: " + url_text});
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  exchange.stall_timeout = options.stall_timeout;
  if (options.stall_timeout) {
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  // Only the web's own schemes: a URL from a service or a manifest must not reach a local file
  // or another protocol libcurl happens to speak.
  if (curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedSchemes) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes) != CURLE_OK) {
    return std::unexpected(Error{ErrorKind::kInvalidRequest,
                                 std::string(errors::kClientPrefix) + "cannot limit the schemes"});
  }
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  return exchange;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::kTimeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::kInvalidRequest;
    default:
      return ErrorKind::kTransport;
  }
}

// Runs the prepared exchange to its end.
std::expected<void, Error> perform(Exchange& exchange) {
  CURL* easy = exchange.easy.get();
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
  exchange.note_arrival();
  const CURLcode code = curl_easy_perform(easy);
  if (exchange.stopped_by_caller) {
    return std::unexpected(Error{ErrorKind::kAborted, std::string(errors::kAbortedByCaller)});
  }
  if (exchange.stalled) {
    return std::unexpected(Error{
        ErrorKind::kTimeout,
        std::string(errors::kStalled) + std::to_string(exchange.stall_timeout->count()) + " ms"});
  }
  // CURLE_FILESIZE_EXCEEDED: the stated length was over the limit, nothing was read.
  if (exchange.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(
        Error{ErrorKind::kTooLarge,
              std::string(errors::kBodyTooLarge) + std::to_string(exchange.body_limit) + " bytes"});
  }
  if (code != CURLE_OK) {
    return std::unexpected(
        Error{kind_of(code), std::string(errors::kClientPrefix) + curl_easy_strerror(code)});
  }
  exchange.report_head();
  return {};
}

// Bounds the body: libcurl refuses a stated length above the limit, on_body whatever comes.
void limit_body(Exchange& exchange, std::size_t body_limit) {
  exchange.body_limit = body_limit;
  curl_easy_setopt(
      exchange.easy.get(), CURLOPT_MAXFILESIZE_LARGE,
      static_cast<curl_off_t>(std::min<std::size_t>(
          body_limit, static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))));
}

std::expected<Response, Error> collect(Exchange& exchange, std::size_t body_limit) {
  Response response;
  exchange.body = &response.body;
  limit_body(exchange, body_limit);
  if (auto done = perform(exchange); !done) {
    return std::unexpected(done.error());
  }
  curl_easy_getinfo(exchange.easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  const char* type = nullptr;
  if (curl_easy_getinfo(exchange.easy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
      type != nullptr) {
    response.content_type = type;
  }
  return response;
}

}  // namespace

std::expected<Response, Error> get(std::string_view url, const RequestOptions& options) {
  auto exchange = prepare(url, options);
  if (!exchange) {
    return std::unexpected(exchange.error());
  }
  curl_easy_setopt(exchange->easy.get(), CURLOPT_HTTPGET, 1L);
  return collect(*exchange, options.body_limit);
}

std::expected<Response, Error> post_json(std::string_view url, std::string_view json,
                                         const RequestOptions& options) {
  auto exchange = prepare(url, options);
  if (!exchange) {
    return std::unexpected(exchange.error());
  }
  CURL* easy = exchange->easy.get();
  HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, json.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
  return collect(*exchange, options.body_limit);
}

std::expected<ReplyHead, Error> download(std::string_view url, const DownloadHandlers& handlers,
                                         const RequestOptions& options) {
  auto exchange = prepare(url, options);
  if (!exchange) {
    return std::unexpected(exchange.error());
  }
  curl_easy_setopt(exchange->easy.get(), CURLOPT_HTTPGET, 1L);
  exchange->handlers = &handlers;
  limit_body(*exchange, options.body_limit);
  if (auto done = perform(*exchange); !done) {
    return std::unexpected(done.error());
  }
  return exchange->head();
}

}  // namespace http
