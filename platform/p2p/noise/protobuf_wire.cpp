/*
 * Writes and reads protobuf fields on raw bytes. The append functions add to the end of `out`,
 * while Reader consumes its view from the front as it parses, so a field is never revisited and
 * byte fields point into the input.
 */
#include "platform/p2p/noise/protobuf_wire.hpp"

namespace p2p::noise::protobuf {

// Writes seven bits per byte, lowest first, with the high bit set on all but the last: 300 becomes
// AC 02.
void append_varint(std::uint64_t value, Bytes& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void append_varint_field(std::uint32_t number, std::uint64_t value, Bytes& out) {
  append_varint(static_cast<std::uint64_t>(number) << 3 | 0, out);
  append_varint(value, out);
}

void append_bytes_field(std::uint32_t number, ByteView value, Bytes& out) {
  append_varint(static_cast<std::uint64_t>(number) << 3 | 2, out);
  append_varint(value.size(), out);
  out.insert(out.end(), value.begin(), value.end());
}

std::optional<std::uint64_t> Reader::read_varint() {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 64 && !rest_.empty(); shift += 7) {
    const std::uint8_t byte = rest_.front();
    rest_ = rest_.subspan(1);
    // The tenth byte lands at bit 63, where only one bit is left, so a value above 1 would
    // overflow or run on.
    if (shift == 63 && byte > 1) {
      return std::nullopt;
    }
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

std::expected<std::optional<Field>, std::monostate> Reader::next() {
  if (rest_.empty()) {
    return std::nullopt;
  }
  const auto key = read_varint();
  if (!key || (*key >> 3) == 0 || (*key >> 3) > UINT32_MAX) {
    return std::unexpected(std::monostate{});
  }
  Field field;
  field.number = static_cast<std::uint32_t>(*key >> 3);
  field.type = static_cast<WireType>(*key & 7);
  switch (field.type) {
    case WireType::kVarint: {
      const auto value = read_varint();
      if (!value) {
        return std::unexpected(std::monostate{});
      }
      field.varint = *value;
      return field;
    }
    case WireType::kBytes: {
      const auto length = read_varint();
      // Compared as 64-bit values before the cast, so a huge length can't be truncated into a
      // plausible one.
      if (!length || *length > rest_.size()) {
        return std::unexpected(std::monostate{});
      }
      field.bytes = rest_.first(static_cast<std::size_t>(*length));
      rest_ = rest_.subspan(static_cast<std::size_t>(*length));
      return field;
    }
    case WireType::kFixed64:
    case WireType::kFixed32: {
      const std::size_t width = field.type == WireType::kFixed64 ? 8 : 4;
      if (rest_.size() < width) {
        return std::unexpected(std::monostate{});
      }
      // Fixed-width values are stepped over without being stored; the caller sees only number and
      // type.
      rest_ = rest_.subspan(width);
      return field;
    }
  }
  // Reached for wire types 3, 4, 6 and 7, whose extent is not known here.
  return std::unexpected(std::monostate{});
}

}  // namespace p2p::noise::protobuf
