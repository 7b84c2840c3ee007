// A fuzz target that fails on the input "fault" alone, for the checks of the corpus replay: it
// ends the program with status 1, as a sanitizer's report does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 5 && std::memcmp(data, "fault", 5) == 0) std::_Exit(1);
  return 0;
}
