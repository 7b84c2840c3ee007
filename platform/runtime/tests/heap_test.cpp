#include "platform/runtime/heap.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace runtime {
namespace {

// Buffers a transfer frees stay in the heap for the next ones rather than going back to the
// system.
TEST(Heap, FreedBuffersStayForTheNextOnes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
#endif
  keep_freed_heap();
  constexpr std::size_t kBlock = 64 * 1024;
  constexpr std::size_t kBlocks = 128;
  {
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      blocks.push_back(std::make_unique<std::uint8_t[]>(kBlock));
    }
    while (!blocks.empty()) {
      blocks.pop_back();
    }
  }
  EXPECT_GE(mallinfo2().fordblks, kBlocks * kBlock);
}

}  // namespace
}  // namespace runtime
