#pragma once
// The tasks that run for one connection: spawned as they come, forgotten once they have ended
// (a connection may carry millions of streams in its life), aborted and awaited together when
// the connection closes.
//
// Not thread-safe: one strand owns it. The tasks themselves run wherever spawn puts them.

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <vector>

#include "platform/p2p/core/connection.hpp"
#include "platform/runtime/task.hpp"

namespace p2p {

class TaskSet {
 public:
  // Starts `task` on `strand`, the owner's (runtime::spawn runs it on that strand itself); the
  // handle is the caller's to keep or drop.
  runtime::TaskHandle spawn(boost::asio::any_io_executor strand, Awaitable<void> task);

  // The tasks held: those running, and those that ended since the last spawn.
  std::size_t size() const { return tasks_.size(); }

  // Aborts every task held and waits for each to end; the set is then empty.
  Awaitable<void> abort_and_join();
  // Waits for every task held to end, aborting none; the set is then empty.
  Awaitable<void> join_all();

 private:
  std::vector<runtime::TaskHandle> tasks_;
};

}  // namespace p2p
