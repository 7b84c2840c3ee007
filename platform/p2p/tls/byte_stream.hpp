// What the TLS layer needs of the connection beneath it, and what it offers the layer above: an
// ordered byte stream with coroutine reads and writes. A failure of the stream is reported by
// its text alone; the layer that reads it only passes it on.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace p2p::tls {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Some bytes into `buffer`, at least one; 0 at the end of the stream.
  // REQUIRES: !buffer.empty().
  virtual boost::asio::awaitable<std::expected<std::size_t, std::string>> read_some(
      std::span<std::uint8_t> buffer) = 0;

  virtual boost::asio::awaitable<std::expected<void, std::string>> write_all(
      std::span<const std::uint8_t> bytes) = 0;

  // Ends the stream; never fails.
  virtual boost::asio::awaitable<void> close() = 0;
};

}  // namespace p2p::tls
