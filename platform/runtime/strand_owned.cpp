/*
 * Lets the caller go on only when its thread runs the given strand; an executor that is no strand
 * aborts too.
 */
#include "platform/runtime/strand_owned.hpp"

#include <cstdlib>
#include <iostream>

#include "platform/runtime/strand.hpp"

namespace runtime::detail {

void require_running_in(const boost::asio::any_io_executor& strand, std::string_view what) {
  if (running_in_strand(strand)) return;
  std::cerr << "\"" << what << "\" used off the strand that owns it" << std::endl;
  std::abort();
}

}  // namespace runtime::detail
