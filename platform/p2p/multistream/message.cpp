/*
 * Turns text into length-prefixed, newline-ended messages and parses them back, keeping input that
 * is merely incomplete apart from input that is wrong.
 */
#include "platform/p2p/multistream/message.hpp"

#include "platform/p2p/identity/varint.hpp"
#include "platform/p2p/multistream/errors.hpp"

namespace p2p::multistream {

namespace errors = multistream_errors;

std::vector<std::uint8_t> encode_message(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(encoded_size_bound(text));
  append_message(bytes, text);
  return bytes;
}

void append_message(std::vector<std::uint8_t>& out, std::string_view text) {
  // The length counts the newline: "/noise" has 6 characters and gets the prefix 7.
  append_varint(out, text.size() + 1);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back('\n');
}

Result<std::optional<ParsedMessage>> parse_message(std::span<const std::uint8_t> bytes) {
  VarintStatus status{};
  auto length = decode_varint(bytes, &status);
  if (!length) {
    if (status == VarintStatus::kMalformed) {
      return fail(ErrorKind::kProtocol, errors::kBadLength);
    }
    return std::optional<ParsedMessage>();
  }
  // Checked before the body has arrived, so an oversized message fails on its prefix alone.
  if (length->value > kMaxMessageSize) {
    return fail(ErrorKind::kProtocol, errors::kTooLong);
  }
  // Without this check the value - 1 below would wrap around.
  if (length->value == 0) {
    return fail(ErrorKind::kProtocol, errors::kNoNewline);
  }
  const std::size_t total = length->length + length->value;
  if (bytes.size() < total) {
    return std::optional<ParsedMessage>();
  }
  if (bytes[total - 1] != '\n') {
    return fail(ErrorKind::kProtocol, errors::kNoNewline);
  }
  auto text = bytes.subspan(length->length, length->value - 1);
  return std::optional<ParsedMessage>(ParsedMessage{std::string(text.begin(), text.end()), total});
}

}  // namespace p2p::multistream
