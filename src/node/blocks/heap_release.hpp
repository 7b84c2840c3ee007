#pragma once
// When a running node gives the heap's freed memory back to the system. The heap keeps what is
// freed for reuse (runtime::keep_freed_heap), so a node's resident memory is the highest its
// heap ever reached: each burst (a backlog of gossip while the database is slow, a large reply)
// would raise it for the rest of the run, a ratchet that a node running for a month only ever
// turns up. Every kHeapReleaseBlocks-th block stored, own or received, the freed memory goes
// back, so the resident memory follows what the node holds. One release walks the free memory
// (a few milliseconds); every few hundred blocks that is nothing beside the blocks themselves.

#include <cstdint>

#include "platform/runtime/heap.hpp"

namespace node {

inline constexpr std::int64_t kHeapReleaseBlocks = 500;

// Called with the number of each block the node has just stored: every node stores each number
// once, so each releases once per kHeapReleaseBlocks blocks.
inline void release_heap_after_block(std::int64_t number) {
  if (number % kHeapReleaseBlocks == 0) runtime::release_freed_heap();
}

}  // namespace node
