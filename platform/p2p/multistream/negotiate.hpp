#pragma once
// multistream-select 1.0 over a byte stream. Both sides read byte-exactly (never past the end
// of the negotiation), so whatever follows on the stream is left for the chosen protocol.

#include <span>
#include <string>

#include "platform/p2p/transport/connection.hpp"

namespace p2p::multistream {

// Dialer: proposes `protocols` in order until the listener accepts one and answers it. Fails
// with kUnsupported (kRefused text) when the listener answers "na" to all of them, kProtocol on
// a broken exchange, or the stream's own error. REQUIRES: !protocols.empty().
Awaitable<Result<std::string>> select_outbound(ByteStream& stream,
                                               std::span<const std::string> protocols);

// Listener: answers the header, then "na" to every proposal outside `supported` until one is
// in it, and answers that one. A peer that proposes more than 64 protocols fails kProtocol.
Awaitable<Result<std::string>> select_inbound(ByteStream& stream,
                                              std::span<const std::string> supported);

}  // namespace p2p::multistream
