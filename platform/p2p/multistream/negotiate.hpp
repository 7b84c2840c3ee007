#pragma once
// multistream-select 1.0 over a byte stream. Both sides read byte-exactly (never past the end
// of the negotiation), so whatever follows on the stream is left for the chosen protocol.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/p2p/core/connection.hpp"

namespace p2p::multistream {

// Dialer: proposes `protocols` in order until the listener accepts one and answers it. Fails
// with kUnsupported (kRefused text) when the listener answers "na" to all of them, kProtocol on
// a broken exchange, or the stream's own error. REQUIRES: !protocols.empty().
Awaitable<Result<std::string>> select_outbound(ByteStream& stream,
                                               std::span<const std::string> protocols);

// Lazy dialer, for a protocol the listener is known to accept (it accepted it before on the same
// connection): the opening goes out in front of the first bytes the dialer writes, and the
// listener's answer is read in front of the first bytes it reads, so the exchange costs no
// round trip of its own. The listener sees what select_outbound sends for one protocol.
//
// The header and the proposal of `protocol`, to be written before anything else, with `then`
// (the dialer's first bytes, if it has them) behind them in the same buffer.
std::vector<std::uint8_t> outbound_opening(std::string_view protocol,
                                           std::span<const std::uint8_t> then = {});
// Reads the listener's header and its answer to the proposal of `protocol`: fails with
// kUnsupported (kRefused text) on "na", kProtocol on a broken exchange, or the stream's error.
Awaitable<Result<void>> read_answer(ByteStream& stream, std::string_view protocol);

// Listener: answers the header, then "na" to every proposal outside `supported` until one is
// in it, and answers that one. A peer that proposes more than 64 protocols fails kProtocol.
Awaitable<Result<std::string>> select_inbound(ByteStream& stream,
                                              std::span<const std::string> supported);

}  // namespace p2p::multistream
