// Gossip on "Validators" in a mesh of four nodes on loopback: one node publishes batches of
// messages back to back and the three others must each receive every one. Our nodes (the node's
// own behaviour, four hosts in this process on a loop of one thread each) against four js-libp2p
// nodes and four go-libp2p nodes (one process each) set up alike, in the same run. Each side stamps
// publishes and arrivals itself on the machine's monotonic clock; see DeliveryLog for what counts.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <expected>
#include <mutex>
#include <set>
#include <thread>

#include "bench/p2p/delivery_log.hpp"
#include "bench/p2p/js_node.hpp"
#include "bench/p2p/our_node.hpp"
#include "platform/runtime/task.hpp"

namespace bench {
namespace {

constexpr std::size_t kMeshSize = 4;
constexpr auto kSetupLimit = std::chrono::seconds(20);
constexpr auto kDeliveryLimit = std::chrono::seconds(10);
// js and go gossip run their first heartbeat 100 ms after start, then one a second.
constexpr auto kPeerMeshFormed = std::chrono::milliseconds(1500);

using Started = std::expected<void, std::string>;
using Sent = std::vector<std::int64_t>;
using Received = std::vector<std::vector<Arrival>>;

// A message's data: its sequence number (8 bytes, big-endian), then filler to `size`.
p2p::Bytes message_data(std::uint64_t sequence, std::size_t size) {
  p2p::Bytes data(size, 0x5a);
  for (std::size_t i = 0; i < 8; ++i) {
    data[i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
  }
  return data;
}

std::uint64_t sequence_of(const p2p::Bytes& data) {
  std::uint64_t sequence = 0;
  for (std::size_t i = 0; i < 8 && i < data.size(); ++i) {
    sequence = (sequence << 8) | data[i];
  }
  return sequence;
}

// One of our nodes in the mesh and what its host has reported so far.
struct MeshNode {
  OurNode node;
  runtime::TaskHandle watcher;

  std::mutex mutex;
  std::condition_variable changed;
  std::set<p2p::Bytes, p2p::BytesLess> subscribers;
  std::vector<Arrival> arrivals;

  void on_gossip(const p2p::gossipsub::Event& event) {
    const auto at = monotonic_ns();
    std::lock_guard lock(mutex);
    if (const auto* message = std::get_if<p2p::gossipsub::MessageReceived>(&event)) {
      arrivals.push_back({sequence_of(message->data), at});
    } else if (const auto* subscribed = std::get_if<p2p::gossipsub::Subscribed>(&event)) {
      subscribers.insert(subscribed->peer);
    }
    changed.notify_all();
  }

  static p2p::Awaitable<void> watch(MeshNode& mesh_node) {
    for (;;) {
      auto event = co_await mesh_node.node.host->next_event();
      const auto* raised = std::get_if<p2p::BehaviourEvent>(&event);
      if (raised == nullptr) {
        continue;
      }
      if (auto member = node::node_behaviour_event(*raised)) {
        if (const auto* gossip = std::get_if<p2p::gossipsub::Event>(&*member)) {
          mesh_node.on_gossip(*gossip);
        }
      }
    }
  }
};

class OurMesh {
 public:
  Started start() {
    for (std::size_t i = 0; i < kMeshSize; ++i) {
      auto started = start_our_node();
      if (!started) {
        return std::unexpected(started.error());
      }
      auto& added = *nodes_.emplace_back(std::make_unique<MeshNode>(std::move(*started)));
      added.watcher = runtime::spawn(added.node.loop->executor(), MeshNode::watch(added));
    }
    for (std::size_t i = 1; i < kMeshSize; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        auto& node = nodes_[i]->node;
        if (auto peer = node.wait(node.host->connect(nodes_[j]->node.address)); !peer) {
          return std::unexpected(peer.error().text);
        }
      }
    }
    for (auto& node : nodes_) {
      std::unique_lock lock(node->mutex);
      if (!node->changed.wait_for(lock, kSetupLimit,
                                  [&] { return node->subscribers.size() == kMeshSize - 1; })) {
        return std::unexpected("the mesh did not learn every subscription");
      }
    }
    // Past the first heartbeat, so that the mesh is formed and forwards as it will for good.
    const auto& gossip = nodes_.front()->node.behaviour.gossipsub->config();
    std::this_thread::sleep_for(gossip.heartbeat_initial_delay + gossip.heartbeat_interval / 2);
    return {};
  }

  ~OurMesh() {
    for (auto& added : nodes_) {
      // The aborted watcher ends on the node's loop, inside the host's next_event: it must be
      // over before its node is destroyed.
      added->watcher.abort();
      added->node.wait(added->watcher.join());
      added->node.wait(added->node.host->stop());
    }
  }

  std::pair<Sent, Received> batch(std::uint64_t first, std::size_t count, std::size_t size) {
    auto& publisher = nodes_.front()->node;
    Sent sent = publisher.wait(publish_each(publisher, first, count, size));
    Received received;
    for (std::size_t i = 1; i < kMeshSize; ++i) {
      auto& node = *nodes_[i];
      std::unique_lock lock(node.mutex);
      node.changed.wait_for(lock, kDeliveryLimit, [&] { return node.arrivals.size() >= count; });
      received.push_back(std::exchange(node.arrivals, {}));
    }
    return {std::move(sent), std::move(received)};
  }

 private:
  // As the other nodes publish: each message is signed and handed to the host on its own, so
  // that it goes out while the next is made; stops at the first that fails.
  static p2p::Awaitable<Sent> publish_each(OurNode& publisher, std::uint64_t first,
                                           std::size_t count, std::size_t size) {
    Sent sent;
    for (std::size_t i = 0; i < count; ++i) {
      auto data = message_data(first + i, size);
      sent.push_back(monotonic_ns());
      const auto publish = [&] {
        return publisher.behaviour.gossipsub->publish(std::string(node::kValidatorsTopic),
                                                      std::move(data));
      };
      if (!co_await publisher.host->call(publish)) {
        sent.pop_back();
        break;
      }
    }
    co_return sent;
  }

  std::vector<std::unique_ptr<MeshNode>> nodes_;
};

// Four nodes of another implementation, each stamping its own publishes and arrivals.
template <class Node>
class PeerMesh {
 public:
  Started start() {
    for (auto& node : nodes_) {
      if (!node.available()) {
        return std::unexpected(std::string(Node::kMissing));
      }
    }
    for (std::size_t i = 1; i < kMeshSize; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const auto reply =
            nodes_[i].command(R"({"cmd":"dial","addr":")" + nodes_[j].address() + "\"}");
        if (!reply_ok(reply)) {
          return std::unexpected(reply_error(reply));
        }
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + kSetupLimit;
    for (auto& node : nodes_) {
      for (;;) {
        const auto count = reply_integers(node.command(R"({"cmd":"subscribers"})"), "count");
        if (!count.empty() && count.front() == static_cast<std::int64_t>(kMeshSize - 1)) {
          break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
          return std::unexpected("the mesh did not learn every subscription");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    std::this_thread::sleep_for(kPeerMeshFormed);
    return {};
  }

  std::pair<Sent, Received> batch(std::uint64_t first, std::size_t count, std::size_t size) {
    const auto published = nodes_.front().command(
        R"({"cmd":"publish","first":)" + std::to_string(first) + R"(,"count":)" +
        std::to_string(count) + R"(,"size":)" + std::to_string(size) + "}");
    Received received;
    for (std::size_t i = 1; i < kMeshSize; ++i) {
      const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kDeliveryLimit);
      const auto pairs = reply_integers(
          nodes_[i].command(R"({"cmd":"received","count":)" + std::to_string(count) +
                                R"(,"timeout_ms":)" + std::to_string(limit.count()) + "}",
                            limit * 2),
          "received");
      auto& arrivals = received.emplace_back();
      for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
        arrivals.push_back({static_cast<std::uint64_t>(pairs[at]), pairs[at + 1]});
      }
    }
    return {reply_integers(published, "sent"), std::move(received)};
  }

 private:
  std::array<Node, kMeshSize> nodes_;
};

// range(0): message size in bytes; range(1): messages per batch (one iteration).
template <class Mesh>
void gossip(benchmark::State& state) {
  Mesh mesh;
  if (auto started = mesh.start(); !started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto count = static_cast<std::size_t>(state.range(1));
  DeliveryLog log;
  std::uint64_t first = 0;
  for (auto _ : state) {
    auto [sent, received] = mesh.batch(first, count, size);
    if (sent.size() != count) {
      state.SkipWithError("publishing failed");
      return;
    }
    state.SetIterationTime(log.add_batch(first, sent, received).count());
    first += count;
  }
  log.report(state);
}

void BM_GossipOurs(benchmark::State& state) {
  gossip<OurMesh>(state);
}
void BM_GossipJs(benchmark::State& state) {
  gossip<PeerMesh<JsNode>>(state);
}
void BM_GossipGo(benchmark::State& state) {
  gossip<PeerMesh<GoNode>>(state);
}

// Batches of 100 measure throughput (and latency under that load); single messages measure
// latency in a quiet mesh.
void gossip_cases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"bytes", "batch"})->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_GossipOurs)->Apply(gossip_cases)->Args({512, 100})->Args({16384, 100})->Iterations(10);
BENCHMARK(BM_GossipJs)->Apply(gossip_cases)->Args({512, 100})->Args({16384, 100})->Iterations(10);
BENCHMARK(BM_GossipGo)->Apply(gossip_cases)->Args({512, 100})->Args({16384, 100})->Iterations(10);
BENCHMARK(BM_GossipOurs)->Apply(gossip_cases)->Args({512, 1})->Iterations(200);
BENCHMARK(BM_GossipJs)->Apply(gossip_cases)->Args({512, 1})->Iterations(200);
BENCHMARK(BM_GossipGo)->Apply(gossip_cases)->Args({512, 1})->Iterations(200);

}  // namespace
}  // namespace bench
