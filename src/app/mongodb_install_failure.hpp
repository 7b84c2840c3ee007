#pragma once
// The one way the installer's roads fail: the text to the log, then as `mongodb` to the page,
// then the end of the process with exit code 1.

#include <cstdlib>
#include <string>

#include "src/app/mongodb_install.hpp"

namespace app::mongodb {

[[noreturn]] inline void fail(const Roads& roads, const std::string& text) {
  roads.log(text);
  roads.events.emit_text("mongodb", text);
  roads.host.exit(1);
  std::abort();  // the host's exit does not return; the compiler cannot see that through it
}

}  // namespace app::mongodb
