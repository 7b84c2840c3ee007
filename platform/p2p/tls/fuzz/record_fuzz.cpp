// Records come from the peer once the handshake is done: whatever their content types and
// contents, sealed as a peer would seal them, the reader delivers application data in the order
// it was sealed, or fails, and never more than was sealed.
//
// Input: a byte choosing the cipher suite, one choosing the reader's buffer size, then records,
// each a content type byte, a two-byte length and that much content (cut short at the end).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/p2p/tls/record_layer.hpp"

namespace {

using p2p::tls::CipherSuite;
using p2p::tls::RecordReader;
using p2p::tls::TrafficKeys;
using p2p::tls::TrafficSecret;

TrafficKeys keys(CipherSuite suite, TrafficKeys::Use use) {
  std::vector<std::uint8_t> secret(suite == CipherSuite::kAes256GcmSha384 ? 48 : 32, 0x42);
  return *TrafficKeys::derive(suite, TrafficSecret(secret), use);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const auto suite = static_cast<CipherSuite>(data[0] % 3);
  const std::size_t buffer_size = std::size_t{1} + data[1] * 97u;
  auto sealer = keys(suite, TrafficKeys::Use::kSeal);
  std::vector<std::uint8_t> wire;
  // The application data a reader must deliver, up to the closing alert if one was sealed.
  std::vector<std::uint8_t> expected;
  bool close_sealed = false;
  for (std::size_t at = 2; at + 3 <= size;) {
    const std::uint8_t type = data[at];
    const std::size_t length = std::min<std::size_t>(
        {(std::size_t{data[at + 1]} << 8) | data[at + 2], size - at - 3, 0xffff - 17});
    const std::span<const std::uint8_t> content(data + at + 3, length);
    at += 3 + length;
    if (!sealer.seal(type, content, wire)) {
      std::abort();
    }
    // The record's own content type is the last byte of its plaintext that is not zero: the
    // type sealed, or for type 0 one inside the content, whose zeros behind it are padding.
    std::span<const std::uint8_t> own = content;
    std::uint8_t own_type = type;
    if (type == 0) {
      while (!own.empty() && own.back() == 0) {
        own = own.first(own.size() - 1);
      }
      own_type = own.empty() ? 0 : own.back();
      own = own.empty() ? own : own.first(own.size() - 1);
    }
    if (!close_sealed && own_type == 23) {
      expected.insert(expected.end(), own.begin(), own.end());
    }
    close_sealed |= own_type == 21 && own.size() == 2 && own[1] == 0;
    // A key update the reader takes (and when it does not, what follows fails to open).
    if (own_type == 22 && own.size() == 5 && own[0] == 24) {
      (void)sealer.update();
    }
  }

  RecordReader reader(keys(suite, TrafficKeys::Use::kOpen));
  std::vector<std::uint8_t> buffer(buffer_size);
  std::vector<std::uint8_t> delivered;
  std::size_t consumed = 0;
  for (;;) {
    const auto progress = reader.read(std::span(wire).subspan(consumed), buffer);
    if (!progress) {
      // A failure may come at any record, but nothing before it is lost or changed.
      if (delivered.size() > expected.size() ||
          !std::equal(delivered.begin(), delivered.end(), expected.begin())) {
        std::abort();
      }
      return 0;
    }
    consumed += progress->consumed;
    delivered.insert(delivered.end(), buffer.begin(),
                     buffer.begin() + static_cast<std::ptrdiff_t>(progress->delivered));
    if (consumed > wire.size() || progress->delivered > buffer.size()) {
      std::abort();
    }
    if (progress->peer_closed || (progress->consumed == 0 && progress->delivered == 0)) {
      break;
    }
  }
  // Without a failure, everything up to the closing alert, or the whole wire without one.
  const bool closed_as_sealed = reader.read(std::span(wire).subspan(consumed), buffer)->peer_closed;
  if (delivered != expected || closed_as_sealed != close_sealed ||
      (!close_sealed && consumed != wire.size())) {
    std::abort();
  }
  return 0;
}
