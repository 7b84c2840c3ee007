#pragma once
// The stream multiplexer "/yamux/1.0.0" for the upgrader: a Yamux session over a secured
// connection, with a reader and a writer task of its own (session_tasks.hpp) that run until the
// connection ends, on the executor of the coroutine that starts it (a host's strand).
// The reader never waits for the writer, so both directions may be full at once. Streams are
// p2p::MuxedStream byte streams; their reads grant the remote new window.
//
// A stream's write returns once its bytes are queued for the writer, not once they are on the
// connection. It waits for window, so what a stream has queued is bounded by the window the
// remote granted it, and for room while the session's queue already holds about a MiB
// (the writer then has work at hand, and the memory of sent pieces is reused). The stream's close()
// queues the end behind its bytes and returns likewise; the remote reads the bytes, then the end.
// Bytes that never leave because the connection ended are reported by the stream's next write or
// close (kClosed, with the cause) and by the session's end (accept_stream); a close after the end
// waits for the writer to tell whether the stream's queued bytes left.
//
// The muxer's close() gives what is queued, its go-away last, a few seconds to leave. Any
// number of coroutines on any threads may use the muxer and its streams at once (one read and
// one write per stream at a time, as ByteStream says).

#include <memory>
#include <string_view>

#include "platform/p2p/core/muxer.hpp"
#include "platform/p2p/yamux/config.hpp"

namespace p2p::yamux {

inline constexpr std::string_view kProtocolId = "/yamux/1.0.0";

class YamuxUpgrade final : public MuxerUpgrade {
 public:
  explicit YamuxUpgrade(Config config = {}) : config_(config) {}

  std::string_view protocol_id() const override { return kProtocolId; }
  // Never fails; the session's failures show in its streams and in accept_stream(). The
  // dialler (kInitiator) is the Yamux client.
  Awaitable<Result<std::unique_ptr<Muxer>>> start(std::unique_ptr<SecureConnection> connection,
                                                  p2p::Role role) override;

 private:
  Config config_;
};

}  // namespace p2p::yamux
