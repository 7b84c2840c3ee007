#pragma once
// A stream multiplexer (Yamux) runs many independent byte streams over one secured connection.
//
// MuxedStream: close() ends this side's writing half (the remote reads end of stream, and may
// keep writing); reset() abandons the stream in both directions at once. Destroying a stream
// that was neither closed nor reset resets it. write_all() and close() may return once their
// bytes are queued by the muxer, in order, ahead of whatever the stream does next; bytes that
// then never reach the connection are reported by the stream's next write or close.
//
// Muxer: open_stream and accept_stream may be called from several coroutines at once. Streams
// and the muxer may be destroyed in any order; a stream outliving its muxer fails with kClosed.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/p2p/core/security.hpp"

namespace p2p {

class MuxedStream : public ByteStream {
 public:
  virtual std::uint32_t id() const = 0;
  virtual Awaitable<Result<void>> reset() = 0;
  // write_all(bytes) and then close(), answering the first failure. A stream that can sends
  // the end of its writing with the last bytes, sparing the remote a wake-up and the connection
  // a write; here it is done in the two steps.
  virtual Awaitable<Result<void>> write_all_and_close(std::span<const std::uint8_t> bytes) {
    auto written = co_await write_all(bytes);
    if (!written) {
      co_return written;
    }
    co_return co_await close();
  }
  // A stream that is open keeps its connection from being closed as idle (see the host's
  // idle_connection_timeout); after this call this one no longer does, as a protocol that keeps
  // a stream open for good, and does nothing on it a connection needs, asks. A stream that no
  // host counts ignores it.
  virtual void ignore_for_keep_alive() {}
};

class Muxer {
 public:
  virtual ~Muxer() = default;
  // A new outbound stream; kRefused when the stream limit is reached, kClosed after close.
  virtual Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream() = 0;
  // The next stream the remote opened; once the connection has ended, kProtocol when either
  // side found the session broken, kClosed otherwise (the error text says why).
  virtual Awaitable<Result<std::unique_ptr<MuxedStream>>> accept_stream() = 0;
  // Ends the session (Yamux GoAway) and closes the connection.
  virtual Awaitable<Result<void>> close() = 0;
};

class MuxerUpgrade {
 public:
  virtual ~MuxerUpgrade() = default;
  // The multistream-select protocol id, e.g. "/yamux/1.0.0".
  virtual std::string_view protocol_id() const = 0;
  // Starts a session over `connection` (owned from here on) on the awaiting coroutine's
  // executor, or on the executor beneath it when that is a strand; the session's own reader
  // runs there, on a strand of its own, until the connection ends.
  virtual Awaitable<Result<std::unique_ptr<Muxer>>> start(
      std::unique_ptr<SecureConnection> connection, Role role) = 0;
};

}  // namespace p2p
