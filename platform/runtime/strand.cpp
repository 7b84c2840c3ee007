/*
 * Chooses the strand type by what the given executor holds, and knows a strand again by asking for
 * the same two types.
 */
#include "platform/runtime/strand.hpp"

namespace runtime {

boost::asio::any_io_executor make_strand(boost::asio::any_io_executor executor) {
  if (const auto* context = executor.target<boost::asio::io_context::executor_type>()) {
    return IoStrand(*context);
  }
  return AnyStrand(std::move(executor));
}

bool is_strand(const boost::asio::any_io_executor& executor) {
  // target answers null unless the held type matches exactly, so a strand over another executor
  // type does not count.
  return executor.target<IoStrand>() != nullptr || executor.target<AnyStrand>() != nullptr;
}

bool running_in_strand(const boost::asio::any_io_executor& executor) {
  if (const auto* strand = executor.target<IoStrand>()) return strand->running_in_this_thread();
  if (const auto* strand = executor.target<AnyStrand>()) return strand->running_in_this_thread();
  return false;
}

}  // namespace runtime
