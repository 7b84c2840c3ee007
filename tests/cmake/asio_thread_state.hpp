#pragma once
// The size of the state Boost.Asio keeps per thread (among it the caches of freed coroutine
// frames and handler operations), as a library in the project's own folders compiles it. Every
// translation unit of a program shares the one object each thread keeps, so each must compile
// it with the same size.

#include <cstddef>

namespace build_checks {

std::size_t asio_thread_state_size_in_project();

}  // namespace build_checks
