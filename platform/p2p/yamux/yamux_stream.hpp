#pragma once
// A Yamux stream as a p2p::MuxedStream over the session's shared state: its reads take what the
// reader delivered to its slot (a read that waits lends its buffer to the reader) and grant the
// remote new window in batches; its writes queue frames for the writer and return once queued,
// waiting for the stream's send window and for room in the session's queue (see
// yamux_upgrade.hpp for what a caller may rely on). Destroyed without a close or a reset, it
// resets itself.
//
// Thread safety: one read and one write at a time, from any threads (as ByteStream says).
// REQUIRES: a slot for `id` in the session holding the senders of `inbound` and `writable`.

#include <memory>

#include "platform/p2p/yamux/shared_session.hpp"

namespace p2p::yamux {

StreamBox make_yamux_stream(std::shared_ptr<SharedSession> shared, StreamId id,
                            runtime::Receiver<Inbound> inbound,
                            runtime::Receiver<std::monostate> writable);

}  // namespace p2p::yamux
