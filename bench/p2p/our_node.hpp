#pragma once
// One of our nodes as the benchmarks run it: the node's own host, reached over loopback. By
// default on a loop of its own with one thread, as each node of a network runs in a process of
// its own (hosts that shared one pool would hand their work to each other through that pool's
// one queue); given a pool, on that pool, as the node runs its network on a pool of several
// threads.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "platform/p2p/host/host.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/node/peer/peer_host.hpp"

namespace bench {

struct OurNode {
  std::shared_ptr<runtime::ThreadPool> loop;  // first, so that it outlives the host
  std::unique_ptr<p2p::Host> host;
  node::NodeBehaviour behaviour;
  p2p::Multiaddr address;  // with its /p2p suffix

  // Runs `task` on the node's loop and waits for its value.
  template <class T>
  T wait(p2p::Awaitable<T> task) {
    return runtime::testing::run_blocking(*loop, std::move(task));
  }
};

// Builds the node's host on `loop` (a loop of its own with one thread when none is given) and
// starts its listener; fails with build_host's text.
std::expected<OurNode, std::string> start_our_node(
    std::shared_ptr<runtime::ThreadPool> loop = nullptr);

// The loop a node runs on: `shared` when it is given, else a loop of its own with one thread.
std::shared_ptr<runtime::ThreadPool> node_loop(std::shared_ptr<runtime::ThreadPool> shared);

// A pool for nodes to share, made as the node makes its network's: `threads` threads, or none
// (each node then makes its own loop).
std::shared_ptr<runtime::ThreadPool> shared_pool(std::size_t threads);

}  // namespace bench
