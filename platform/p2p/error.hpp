#pragma once
// The one failure value of the peer-to-peer stack. Every fallible operation of platform/p2p
// answers std::expected<T, p2p::Error>; the kind is for the caller's decisions, the text is for
// people (each module keeps its texts in its own errors.hpp).

#include <expected>
#include <string>
#include <string_view>

namespace p2p {

enum class ErrorKind {
  kInvalidInput,  // malformed bytes or text, from the caller or from a peer
  kUnsupported,   // an address, key type or protocol this stack does not serve
  kIo,            // the operating system failed a socket operation
  kClosed,        // the other side or this side ended the connection or stream
  kReset,         // the stream or connection was reset
  kTimeout,       // a deadline passed
  kProtocol,      // the peer broke a protocol's rules
  kSecurity,      // authentication failed (bad signature, unexpected peer id)
  kRefused,       // the peer or a local limit refused the request
};

struct Error {
  ErrorKind kind;
  std::string text;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail(ErrorKind::kIo, kSomeText);`.
inline std::unexpected<Error> fail(ErrorKind kind, std::string_view text) {
  return std::unexpected(Error{kind, std::string(text)});
}

// The same with a detail appended after ": " (an OS message, a protocol name, ...).
inline std::unexpected<Error> fail(ErrorKind kind, std::string_view text, std::string_view detail) {
  std::string full(text);
  full += ": ";
  full += detail;
  return std::unexpected(Error{kind, std::move(full)});
}

}  // namespace p2p
