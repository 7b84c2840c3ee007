/*
 * Scales sysinfo's RAM count by its unit, widening first so the product cannot wrap at 32 bits.
 */
#include "src/app/memory_check.hpp"

#include <sys/sysinfo.h>

namespace app {

std::uint64_t physical_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace app
