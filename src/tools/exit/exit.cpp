/*
 * Ends the process without exit handlers or static destructors, flushing stdout first.
 */
#include "src/tools/exit/exit.hpp"

#include <cstdio>
#include <cstdlib>

namespace tools {

void exit_process(int code) {
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace tools
