/*
 * Error texts that the message parser and the negotiation pass to fail(), and that the tests
 * compare against.
 */
#pragma once
// Texts of multistream-select's failures.

#include <string_view>

namespace p2p::multistream_errors {

inline constexpr std::string_view kBadLength = "multistream message has a malformed length prefix";
// The number repeats kMaxMessageSize in message.hpp; change both together.
inline constexpr std::string_view kTooLong = "multistream message is longer than 1024 bytes";
// Also reported for a zero length, which leaves no room for a newline.
inline constexpr std::string_view kNoNewline = "multistream message does not end with a newline";
inline constexpr std::string_view kWrongHeader = "peer does not speak multistream-select 1.0.0";
inline constexpr std::string_view kUnexpectedAnswer =
    "peer answered multistream-select with another protocol";
inline constexpr std::string_view kRefused = "peer refused every offered protocol";
inline constexpr std::string_view kTooManyAttempts =
    "peer proposed too many protocols in multistream-select";

}  // namespace p2p::multistream_errors
