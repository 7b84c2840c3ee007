/*
 * Supplies the default answers of the operations interface: the two download and update coroutines
 * finish at once with an error text naming their command, and the memory total is read anew on
 * each call.
 */
#include "src/app/command_operations.hpp"

#include "src/app/memory_check.hpp"

namespace app {

std::string not_available_text(std::string_view command) {
  return "Command " + std::string(command) + " is not available in this build";
}

boost::asio::awaitable<CommandReply> CommandOperations::mongodb_download() const {
  co_return std::unexpected(not_available_text("mongodb_download"));
}

boost::asio::awaitable<CommandReply> CommandOperations::check_for_updates() const {
  co_return std::unexpected(not_available_text("check_for_updates"));
}

std::uint64_t CommandOperations::total_memory() const {
  return physical_memory_bytes();
}

}  // namespace app
