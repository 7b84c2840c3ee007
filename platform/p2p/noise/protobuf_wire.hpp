#pragma once
// Just enough of the protobuf wire format for the handshake payload and identity keys: varint
// and length-delimited fields written in field order, and a reader that walks fields and skips
// the ones it does not know. Internal to this library.

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "platform/p2p/noise/crypto_primitives.hpp"

namespace p2p::noise::protobuf {

enum class WireType : std::uint8_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };

struct Field {
  std::uint32_t number = 0;
  WireType type = WireType::kVarint;
  std::uint64_t varint = 0;  // kVarint only
  ByteView bytes;            // kBytes only; views the reader's input
};

void append_varint(std::uint64_t value, Bytes& out);
void append_varint_field(std::uint32_t number, std::uint64_t value, Bytes& out);
void append_bytes_field(std::uint32_t number, ByteView value, Bytes& out);

// Walks the fields of one message. `input` must outlive the reader and the fields it returns.
class Reader {
 public:
  explicit Reader(ByteView input) : rest_(input) {}
  // The next field, std::nullopt at the end, or an unexpected value (no text: the caller names
  // the message) for truncated input, an overlong varint or an unknown wire type.
  std::expected<std::optional<Field>, std::monostate> next();

 private:
  std::optional<std::uint64_t> read_varint();
  ByteView rest_;
};

// Calls `visit(const Field&)` for every field of `input` in order; `visit` returns false to
// stop. True when the whole message was walked, false for malformed input or a stop.
template <typename Visit>
bool for_each_field(ByteView input, Visit&& visit) {
  Reader reader(input);
  for (;;) {
    auto field = reader.next();
    if (!field) {
      return false;
    }
    if (!*field) {
      return true;
    }
    if (!visit(**field)) {
      return false;
    }
  }
}

}  // namespace p2p::noise::protobuf
