#include "platform/runtime/heap.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace runtime {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kBlocks = 128;

// Allocates and touches kBlocks buffers of kBlock bytes, then frees them, newest first.
void allocate_and_free() {
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(std::make_unique<std::uint8_t[]>(kBlock));
  }
  while (!blocks.empty()) {
    blocks.pop_back();
  }
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0;
  std::size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Buffers a transfer frees stay in the heap for the next ones rather than going back to the
// system.
TEST(Heap, FreedBuffersStayForTheNextOnes) {
  keep_freed_heap();
  allocate_and_free();
  EXPECT_GE(mallinfo2().fordblks, kBlocks * kBlock);
}

// After a one-off peak the kept buffers go back to the system: they no longer count as resident.
TEST(Heap, ReleasedBuffersLeaveTheResidentMemory) {
  keep_freed_heap();
  allocate_and_free();
  const std::size_t kept = resident_bytes();
  release_freed_heap();
  EXPECT_LE(resident_bytes() + kBlocks * kBlock / 2, kept);
}

// What is held counts as in use; what was freed does not, though the heap keeps it.
TEST(Heap, InUseCountsWhatIsHeldNotWhatIsKeptFreed) {
  keep_freed_heap();
  const std::size_t before = heap_in_use();
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(std::make_unique<std::uint8_t[]>(kBlock));
  }
  EXPECT_GE(heap_in_use(), before + kBlocks * kBlock);
  blocks.clear();
  EXPECT_LE(heap_in_use(), before + kBlock);
  EXPECT_GE(mallinfo2().fordblks, kBlocks * kBlock);
}

// The heaps glibc has made so far, from its own report.
std::size_t heap_count() {
  char* report = nullptr;
  std::size_t length = 0;
  FILE* stream = open_memstream(&report, &length);
  malloc_info(0, stream);
  std::fclose(stream);
  const std::string text(report, length);
  std::free(report);
  std::size_t count = 0;
  for (auto at = text.find("<heap nr="); at != std::string::npos;
       at = text.find("<heap nr=", at + 1)) {
    ++count;
  }
  return count;
}

// Another thread's allocations come from the same heap as this one's, not from one of its own.
TEST(Heap, EveryThreadAllocatesFromTheOneHeap) {
  keep_freed_heap();
  std::thread([] { allocate_and_free(); }).join();
  EXPECT_EQ(heap_count(), 1u);
}

}  // namespace
}  // namespace runtime
