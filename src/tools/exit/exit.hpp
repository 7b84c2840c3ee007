#pragma once
// Ends the whole process at once with `code`: standard output is flushed, nothing else is
// released (locks, channels and tasks are left as they are). Every path of the node that ends
// the process goes through here.

namespace tools {

[[noreturn]] void exit_process(int code);

}  // namespace tools
