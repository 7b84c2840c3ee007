#pragma once
// Two connected in-memory connections, for tests of every layer above the core: what one
// writes the other reads, in order. close() ends the writing half (the other side reads end of
// stream); later writes fail with kClosed, and so do writes once the other side is destroyed.
// Thread safety as ByteStream.

#include <memory>
#include <utility>

#include "platform/p2p/core/connection.hpp"

namespace p2p {

std::pair<std::unique_ptr<RawConnection>, std::unique_ptr<RawConnection>>
make_memory_connection_pair();

}  // namespace p2p
