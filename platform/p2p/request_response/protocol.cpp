/*
 * Writes and reads the envelope byte by byte. encode_envelope lays out a map head, the key and the
 * text through put_head; decode_envelope walks the same layout with a Cursor, so its checks must
 * run in byte order. Each decoding step returns its error as a value, and the first one ends the
 * decoding.
 */
#include "platform/p2p/request_response/protocol.hpp"

namespace p2p::request_response {
namespace {

constexpr std::uint8_t kMajorText = 3;
constexpr std::uint8_t kMajorMap = 5;

std::unexpected<Error> malformed(std::string_view text) {
  return std::unexpected(Error{ErrorKind::kMalformed, std::string(text)});
}

// The major type fills the top three bits. An argument under 24 fits in the low five; otherwise
// these hold 24 to 27 for 1, 2, 4 or 8 big-endian bytes that follow. Major 3 with 300 gives 0x79
// 0x01 0x2c.
void put_head(Bytes& out, std::uint8_t major, std::uint64_t argument) {
  const auto first = static_cast<std::uint8_t>(major << 5);
  if (argument < 24) {
    out.push_back(static_cast<std::uint8_t>(first | argument));
    return;
  }
  int width = 8;
  std::uint8_t info = 27;
  if (argument <= 0xff) {
    width = 1;
    info = 24;
  } else if (argument <= 0xffff) {
    width = 2;
    info = 25;
  } else if (argument <= 0xffffffff) {
    width = 4;
    info = 26;
  }
  out.push_back(static_cast<std::uint8_t>(first | info));
  for (int i = width - 1; i >= 0; --i) {
    out.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
  }
}

struct Head {
  std::uint8_t major;
  std::uint64_t argument;
};

// Reads forward over bytes it does not own. pos_ never passes in_.size(), so the subtractions that
// work out the bytes left cannot wrap.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> in) : in_(in) {}

  std::expected<Head, Error> head() {
    if (pos_ >= in_.size()) {
      return malformed(errors::kTruncated);
    }
    const std::uint8_t first = in_[pos_++];
    const auto info = static_cast<std::uint8_t>(first & 31);
    Head head{static_cast<std::uint8_t>(first >> 5), info};
    if (info < 24) {
      return head;
    }
    if (info == 31) {
      return malformed(errors::kIndefiniteLength);
    }
    if (info > 27) {
      return malformed(errors::kReservedInfo);
    }
    // Info 24, 25, 26 and 27 give 1, 2, 4 and 8 bytes.
    const std::size_t width = std::size_t{1} << (info - 24);
    if (width > in_.size() - pos_) {
      return malformed(errors::kTruncated);
    }
    // argument still holds info, which would be shifted into the result: 0x79 0x01 0x2c must give
    // 300, not 25 * 65536 + 300.
    head.argument = 0;
    for (std::size_t i = 0; i < width; ++i) {
      head.argument = (head.argument << 8) | in_[pos_++];
    }
    return head;
  }

  // The `length` bytes of a text string's contents.
  std::expected<std::string_view, Error> contents(std::uint64_t length) {
    // Compared before any cast or addition, so a huge declared length is refused rather than
    // overflowing pos_.
    if (length > in_.size() - pos_) {
      return malformed(errors::kTruncated);
    }
    const auto* start = reinterpret_cast<const char*>(in_.data() + pos_);
    pos_ += static_cast<std::size_t>(length);
    return std::string_view(start, static_cast<std::size_t>(length));
  }

  bool at_end() const { return pos_ == in_.size(); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    // Smallest code point that needs this many bytes; it catches overlong forms, such as 0xC0
    // 0x80, which decodes to 0, below 0x80.
    std::uint32_t lowest = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      extra = 1;
      code = byte & 0x1Fu;
      lowest = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2;
      code = byte & 0x0Fu;
      lowest = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3;
      code = byte & 0x07u;
      lowest = 0x10000;
    } else {
      return false;
    }
    // The lead byte counts among the bytes left, hence >=: a two-byte lead in last place has extra
    // 1 and 1 byte left.
    if (extra >= text.size() - i) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// A text string at the cursor, or the error `not_text` when the item is of another kind.
std::expected<std::string_view, Error> read_text(Cursor& cursor, std::string_view not_text) {
  auto head = cursor.head();
  if (!head) {
    return std::unexpected(head.error());
  }
  if (head->major != kMajorText) {
    return malformed(not_text);
  }
  auto text = cursor.contents(head->argument);
  if (!text) {
    return std::unexpected(text.error());
  }
  if (!valid_utf8(*text)) {
    return malformed(errors::kInvalidUtf8);
  }
  return *text;
}

}  // namespace

std::string_view envelope_key(EnvelopeKind kind) {
  return kind == EnvelopeKind::kRequest ? "req" : "res";
}

Bytes encode_envelope(EnvelopeKind kind, std::string_view json) {
  const std::string_view key = envelope_key(kind);
  Bytes out;
  // 14 is the most the framing takes: 1 for the map head, 1 for the key head, 3 for the key and up
  // to 9 for the value head.
  out.reserve(json.size() + 14);
  put_head(out, kMajorMap, 1);
  put_head(out, kMajorText, key.size());
  out.insert(out.end(), key.begin(), key.end());
  put_head(out, kMajorText, json.size());
  out.insert(out.end(), json.begin(), json.end());
  return out;
}

std::expected<std::string, Error> decode_envelope(EnvelopeKind kind,
                                                  std::span<const std::uint8_t> bytes) {
  // Without this, empty input would be reported as kTruncated.
  if (bytes.empty()) {
    return malformed(errors::kEmpty);
  }
  Cursor cursor(bytes);
  auto map = cursor.head();
  if (!map) {
    return std::unexpected(map.error());
  }
  if (map->major != kMajorMap || map->argument != 1) {
    return malformed(errors::kNotSingleEntryMap);
  }
  auto key = read_text(cursor, errors::kKeyNotText);
  if (!key) {
    return std::unexpected(key.error());
  }
  if (*key != envelope_key(kind)) {
    return malformed(errors::kWrongKey);
  }
  auto value = read_text(cursor, errors::kValueNotText);
  if (!value) {
    return std::unexpected(value.error());
  }
  if (!cursor.at_end()) {
    return malformed(errors::kTrailingBytes);
  }
  // Copied, as the view points into the caller's bytes.
  return std::string(*value);
}

}  // namespace p2p::request_response
