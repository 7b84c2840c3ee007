#pragma once
// Whether the node's chain is the relay's. The relay is the chain a node joins from (handshake
// reply and chain dump), so it is also the reference a running node goes back to when the two
// differ: a node that made or took another block at a number the relay holds has left the
// network's chain, and no later block of the others will ever follow its own.
//
// Compared over what both sides hand in: the relay's newest blocks (a handshake reply's, oldest
// first) and the node's newest stored blocks (newest first). Pure; no I/O.

#include <cstdint>
#include <span>
#include <vector>

#include "src/records/block.hpp"

namespace node {

struct ChainComparison {
  enum class Verdict {
    kSame,      // the relay holds the node's newest block, or holds nothing to compare with
    kAhead,     // the relay's newest block is the node's at that number; the node has more
    kBehind,    // the relay holds the node's newest block and more after it
    kOffChain,  // a block of the node's at a number the relay holds is not the relay's, or the
                // relay's chain runs past the node's beyond the blocks handed in
  };
  Verdict verdict = Verdict::kSame;
  // kOffChain: the lowest number compared at which the two differ (0: the node's whole chain
  // lies before the relay's blocks handed in).
  std::int64_t differs_at = 0;
  // kOffChain: the transactions of the node's blocks that are not the relay's, which the relay's
  // blocks handed in do not hold, oldest first, each once.
  std::vector<records::Transaction> not_in_relay_chain;
};

ChainComparison compare_with_relay(std::span<const records::Block> relay_oldest_first,
                                   std::span<const records::Block> own_newest_first);

}  // namespace node
