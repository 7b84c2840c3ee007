#pragma once

// Failures of request-response: a closed set of kinds, and every text a caller or a log sees.

#include <string>
#include <string_view>

namespace p2p::request_response {

enum class ErrorKind {
  kMalformed,  // bytes that are not the envelope this side expects
  kTooLarge,   // a request or response over its size limit
};

struct Error {
  ErrorKind kind;
  std::string text;
};

namespace errors {
inline constexpr std::string_view kEmpty = "request-response: empty envelope";
inline constexpr std::string_view kTruncated = "request-response: envelope ends too early";
inline constexpr std::string_view kNotSingleEntryMap =
    "request-response: envelope is not a map with one entry";
inline constexpr std::string_view kIndefiniteLength =
    "request-response: indefinite lengths are not accepted";
inline constexpr std::string_view kReservedInfo =
    "request-response: reserved additional information";
inline constexpr std::string_view kKeyNotText = "request-response: envelope key is not a text";
inline constexpr std::string_view kWrongKey = "request-response: envelope key is not the expected";
inline constexpr std::string_view kValueNotText = "request-response: envelope value is not a text";
inline constexpr std::string_view kInvalidUtf8 = "request-response: text is not valid UTF-8";
inline constexpr std::string_view kTrailingBytes = "request-response: bytes after the envelope";
inline constexpr std::string_view kRequestTooLarge =
    "request-response: request over its size limit";
inline constexpr std::string_view kResponseTooLarge =
    "request-response: response over its size limit";
}  // namespace errors

}  // namespace p2p::request_response
