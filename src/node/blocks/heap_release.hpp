#pragma once
// What a running node does with its heap after each block it stores, own or received.
//
// It gives the heap's freed memory back to the system. The heap keeps what is freed for reuse
// (runtime::keep_freed_heap), so a node's resident memory is the highest its heap ever reached:
// each burst (a backlog of gossip while the database is slow, a large reply) would raise it for
// the rest of the run, a ratchet that a node running for a month only ever turns up. Every
// kHeapReleaseBlocks-th block the freed memory goes back, so the resident memory follows what the
// node holds. One release walks the free memory (a few milliseconds); every few hundred blocks
// that is nothing beside the blocks themselves.
//
// And it logs what it holds: every kHeapReportBlocks-th block the line kHeapInUse, the bytes in
// use (runtime::heap_in_use), " bytes at block " and the number. The resident memory cannot tell
// what the node holds from what its heap keeps freed; this line can, so whoever watches a node
// (the network benchmark) sees what grows. A walk like the release's, five times as often.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/heap.hpp"
#include "src/base/write_log.hpp"

namespace node {

inline constexpr std::int64_t kHeapReleaseBlocks = 500;
inline constexpr std::int64_t kHeapReportBlocks = 100;
inline constexpr std::string_view kHeapInUse = "Heap in use: ";

// Called with the number of each block the node has just stored: every node stores each number
// once, so each releases once per kHeapReleaseBlocks blocks and reports once per
// kHeapReportBlocks (before the release, which changes nothing in use).
inline void tend_heap_after_block(std::int64_t number) {
  if (number % kHeapReportBlocks == 0) {
    base::write_log(std::string(kHeapInUse) + std::to_string(runtime::heap_in_use()) +
                    " bytes at block " + std::to_string(number));
  }
  if (number % kHeapReleaseBlocks == 0) runtime::release_freed_heap();
}

}  // namespace node
