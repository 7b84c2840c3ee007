#pragma once
// A running node that has left the network's chain finds its way back. A block that does not
// fit the node's chain (another block at a number the node holds, one that does not follow its
// newest block, one past the next) may be the sign that the node's chain and the relay's differ.
// The node then asks its relay for its chain: a Handshake request, whose reply hands over the
// relay's newest blocks. When the node holds a block at a number where the relay holds another
// (chain_compare.hpp), or it dropped a block past its next one that the relay's chain holds, it
// logs why and ends the run with "first block is not match" (StopReason::Cause::kOffChain): the
// network task starts over from the relay's chain, with a new peer id, which registers as a new
// validator (a departed peer id is never registered again), and the transactions of its own
// blocks that the relay's chain lacks go to the next run's mempool. A relay whose chain the
// node's holds, or is ahead of, changes nothing.
//
// At most one question is out at a time, and none comes sooner than kRelayChainSpacing after
// the last, so blocks a peer makes up cost the relay at most one reply in that time.

#include <chrono>
#include <optional>
#include <string>

#include "src/node/loop/loop_state.hpp"
#include "src/records/messages.hpp"

namespace node {

inline constexpr std::chrono::seconds kRelayChainSpacing{2};

// How many of the node's newest blocks are compared with the relay's.
inline constexpr std::int64_t kComparedBlocks = 64;

// Why the relay is asked, and the hash of a block past the next one that was dropped.
struct RelayChainQuestion {
  std::string why;
  std::optional<std::string> dropped_ahead;
};

// Asks the current relay for its chain, as the header says; nothing without a relay peer id.
Awaitable<void> ask_relay_chain(LoopState& state, SyncState& sync, RelayChainQuestion question);

// True while a Handshake reply answers ask_relay_chain rather than the run's handshake.
bool awaits_relay_chain(const SyncState& sync);

// The relay's answer: why the run ends, when the node's chain is not the relay's.
Awaitable<std::optional<StopReason>> on_relay_chain(LoopState& state, SyncState& sync,
                                                    records::Handshake reply);

}  // namespace node
