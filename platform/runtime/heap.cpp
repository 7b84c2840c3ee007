#include "platform/runtime/heap.hpp"

#include <malloc.h>

namespace runtime {

void keep_freed_heap() {
  constexpr int kKeptAtTop = 64 * 1024 * 1024;
  constexpr int kMappedFrom = 4 * 1024 * 1024;
  // Fixed thresholds also end glibc's own adjusting of them, which would otherwise move the
  // mapping threshold back with the first large block freed.
  mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  mallopt(M_ARENA_MAX, 1);
}

std::size_t heap_in_use() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

void release_freed_heap() {
  // 0: nothing kept at the top; glibc also hands back the whole free pages inside the heap.
  malloc_trim(0);
}

}  // namespace runtime
