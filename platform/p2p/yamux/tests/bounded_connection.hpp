#pragma once
// Two connected in-memory connections that push back like a socket: a write waits while the
// peer has `bound` or more bytes written and not yet read, and goes on as the peer reads. The
// unbounded memory pair never makes a writer wait, so it hides every fault of a muxer whose
// reading depends on its writing. close() ends the writing half (the peer reads end of
// stream); writes fail with kClosed after close() and once the peer is destroyed. Thread safety
// as ByteStream.

#include <cstddef>
#include <memory>
#include <utility>

#include "platform/p2p/core/connection.hpp"

namespace p2p::yamux::testing {

// REQUIRES: bound > 0.
std::pair<std::unique_ptr<RawConnection>, std::unique_ptr<RawConnection>>
make_bounded_connection_pair(std::size_t bound);

}  // namespace p2p::yamux::testing
