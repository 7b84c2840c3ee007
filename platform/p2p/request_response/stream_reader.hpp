#pragma once

// One stream's side of request-response. A request is written whole and the write side closed;
// the other side reads it to the end, answers the same way on the same stream. StreamReader
// collects what one side reads, refusing more than its limit. Not thread-safe; one per stream.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/p2p/request_response/protocol.hpp"

namespace p2p::request_response {

class StreamReader {
 public:
  // `kind` is what the stream carries towards this side; `limit` its largest size in bytes.
  StreamReader(EnvelopeKind kind, std::size_t limit);

  // Bytes read, in any chunking. Error: kTooLarge once more than `limit` arrived; the stream
  // must then be reset.
  std::expected<void, Error> on_data(std::span<const std::uint8_t> bytes);

  // The remote closed its write side: the text inside the envelope. Errors: those of
  // decode_envelope.
  std::expected<std::string, Error> on_end() const;

 private:
  EnvelopeKind kind_;
  std::size_t limit_;
  Bytes buffer_;
};

}  // namespace p2p::request_response
