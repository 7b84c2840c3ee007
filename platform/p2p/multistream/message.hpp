#pragma once
// The wire form of a multistream-select message: an unsigned-varint length, then that many
// bytes, the last of which is '\n'. The text is what comes before the newline.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/p2p/error.hpp"
#include "platform/p2p/identity/varint.hpp"

namespace p2p::multistream {

inline constexpr std::string_view kProtocolHeader = "/multistream/1.0.0";
inline constexpr std::string_view kNotAvailable = "na";
// Longest message, newline included; protocol ids are far shorter.
inline constexpr std::size_t kMaxMessageSize = 1024;

std::vector<std::uint8_t> encode_message(std::string_view text);
// The same, written at the end of `out`.
void append_message(std::vector<std::uint8_t>& out, std::string_view text);
// What encode_message(text) takes at most: the longest length prefix, the text, its newline.
constexpr std::size_t encoded_size_bound(std::string_view text) {
  return kMaxVarintBytes + text.size() + 1;
}

struct ParsedMessage {
  std::string text;
  std::size_t consumed;
};

// Parses the message at the start of `bytes`: std::nullopt when more bytes are needed, a
// failure (kProtocol) for a malformed prefix, an oversized message or a missing newline.
Result<std::optional<ParsedMessage>> parse_message(std::span<const std::uint8_t> bytes);

}  // namespace p2p::multistream
