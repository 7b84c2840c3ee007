// Built in a folder that takes none of the project's folder-wide settings, as a program outside
// the project is: it compiles Boost.Asio as the project's libraries do only when what that needs
// comes with the libraries it links. One that did not crashed in Asio's per-thread allocator,
// which it shared with the libraries' coroutines.

#include <gtest/gtest.h>

#include <boost/asio/detail/thread_info_base.hpp>

#include "tests/cmake/asio_thread_state.hpp"

namespace {

TEST(AsioThreadState, HasTheSizeTheProjectsLibrariesCompile) {
  EXPECT_EQ(sizeof(boost::asio::detail::thread_info_base),
            build_checks::asio_thread_state_size_in_project());
}

}  // namespace
