#pragma once
// Failures of the HTTP client: a closed set of kinds, and the texts a log sees.

#include <string>
#include <string_view>

namespace http {

enum class ErrorKind {
  kInvalidRequest,  // the URL or an option was refused before anything was sent
  kTransport,       // no reply: resolving, connecting, sending or receiving failed
  kTimeout,         // no complete reply within the request's time limit
  kAborted,         // the caller's chunk handler asked to stop
  kTooLarge,        // the reply's body is longer than the request's body limit
};

struct Error {
  ErrorKind kind;
  std::string text;  // kClientPrefix followed by the library's description
};

namespace errors {
inline constexpr std::string_view kClientPrefix = "http: ";
inline constexpr std::string_view kAbortedByCaller = "http: download stopped by the caller";
// Followed by the stall time.
inline constexpr std::string_view kStalled = "http: no byte of the reply arrived for ";
// Followed by the limit in bytes.
inline constexpr std::string_view kBodyTooLarge = "http: the reply's body is longer than ";
}  // namespace errors

}  // namespace http
