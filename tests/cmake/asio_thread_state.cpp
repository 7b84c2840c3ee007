#include "tests/cmake/asio_thread_state.hpp"

#include <boost/asio/detail/thread_info_base.hpp>

namespace build_checks {

std::size_t asio_thread_state_size_in_project() {
  return sizeof(boost::asio::detail::thread_info_base);
}

}  // namespace build_checks
