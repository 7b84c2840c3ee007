#pragma once
// The two tasks a Yamux session runs over its connection.
//
// Reading never waits for writing. The reader hands every byte it reads to the session at once
// and delivers what comes out; the writer sends whatever the session has queued, and nothing but
// the writer waits on the connection's writing. With both directions full, each side's writes
// wait for the other side to read: a reader that waited for its own side's writes would stop the
// connection for good.

#include <memory>

#include "platform/p2p/yamux/shared_session.hpp"
#include "platform/runtime/task.hpp"

namespace p2p::yamux {

// Reads the connection until it ends or the session fails, ending the session then. Waits for
// the writer only while the replies it queued pile up beyond kMaxUnsentReplies.
Awaitable<void> read_loop(std::shared_ptr<SharedSession> shared);

// Sends what the session queues, in order, until the session has ended and everything queued
// is sent or a write fails; then closes the connection. However it ends (aborted included), it
// marks the writer done, so that writes and closes waiting for their bytes fail.
Awaitable<void> write_loop(std::shared_ptr<SharedSession> shared);

// Gives the writer a few seconds to finish, then stops it.
Awaitable<void> finish_writing(runtime::TaskHandle writer);

}  // namespace p2p::yamux
