#pragma once
// The memory check of the road to a running node: the machine's total physical memory, as the
// operating system reports it (not what is free), must be at least 4 GiB.

#include <cstdint>

namespace app {

inline constexpr std::uint64_t kMinimumMemoryBytes = std::uint64_t{1} << 32;

// The total physical memory in bytes; 0 when it cannot be read.
std::uint64_t physical_memory_bytes();

constexpr bool enough_memory(std::uint64_t total_bytes) {
  return total_bytes >= kMinimumMemoryBytes;
}

}  // namespace app
