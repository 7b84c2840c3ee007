// Request-response round trips on "/vx/17.0" between two nodes on loopback: one request per
// stream, the CBOR envelope {"req": text} answered by {"res": text} once the request was read
// to its end. Our two hosts (the node's own behaviour, a loop of one thread each, and both on one
// pool of four threads, as the node runs its network) against two js-libp2p nodes and two
// go-libp2p nodes (one process each), one request at a time and several in flight, in the same
// run.
#include <benchmark/benchmark.h>

#include <expected>
#include <functional>

#include "bench/p2p/delivery_log.hpp"
#include "bench/p2p/js_node.hpp"
#include "bench/p2p/our_node.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"

namespace bench {
namespace {

// Texts of a realistic size for the node's requests and replies (js/node.mjs sends the same).
constexpr std::string_view kRequest = R"({"get":"block","height":123456})";
constexpr std::string_view kReply =
    R"({"ok":true,"height":123456,"hash":")"
    R"(abababababababababababababababababababababababababababababababab"})";
// What one batch of round trips may take before the run fails: one deadline for the batch, as
// the go and js nodes keep none per request, so no timer is raced against every reply.
constexpr auto kBatchLimit = std::chrono::seconds(60);

using Elapsed = std::expected<std::int64_t, std::string>;  // nanoseconds

const p2p::request_response::Event* request_response_event(const p2p::HostEvent& event,
                                                           node::NodeBehaviourEvent& held) {
  const auto* raised = std::get_if<p2p::BehaviourEvent>(&event);
  if (raised == nullptr) {
    return nullptr;
  }
  auto member = node::node_behaviour_event(*raised);
  if (!member) {
    return nullptr;
  }
  held = std::move(*member);
  return std::get_if<p2p::request_response::Event>(&held);
}

class OurPair {
 public:
  // `shared_threads`: the threads of one pool both hosts run on; 0 gives each a loop of its own.
  explicit OurPair(std::size_t shared_threads = 0) : shared_threads_(shared_threads) {}

  std::expected<void, std::string> start() {
    auto pool = shared_pool(shared_threads_);
    auto server = start_our_node(pool);
    auto client = start_our_node(pool);
    if (!server || !client) {
      return std::unexpected(server ? client.error() : server.error());
    }
    server_ = std::move(*server);
    client_ = std::move(*client);
    answering_ = runtime::spawn(server_->loop->executor(), answer(*server_));
    auto peer = client_->wait(client_->host->connect(server_->address));
    if (!peer) {
      return std::unexpected(peer.error().text);
    }
    server_peer_ = std::move(*peer);
    return {};
  }

  ~OurPair() {
    // Joined before the hosts go: an aborted task resumes once more, inside the server's
    // next_event, and that must not find the host destroyed.
    if (server_) {
      answering_.abort();
      (void)server_->wait(answering_.join());
    }
    for (auto* node : {&client_, &server_}) {
      if (*node) {
        (*node)->wait((*node)->host->stop());
      }
    }
  }

  Elapsed round_trips(std::size_t count, std::size_t in_flight) {
    auto elapsed = client_->wait(runtime::with_timeout(kBatchLimit, requests(count, in_flight)));
    if (!elapsed) {
      return std::unexpected("the round trips did not end within the limit");
    }
    return std::move(*elapsed);
  }

 private:
  static p2p::Awaitable<void> answer(OurNode& server) {
    for (;;) {
      auto event = co_await server.host->next_event();
      node::NodeBehaviourEvent held;
      const auto* served = request_response_event(event, held);
      if (served == nullptr) {
        continue;
      }
      if (const auto* inbound = std::get_if<p2p::request_response::InboundRequest>(served)) {
        // Named first: g++ 12 destroys a capturing lambda written inside co_await twice.
        std::function<void()> reply = [channel = inbound->channel]() mutable {
          channel.send(std::string(kReply));
        };
        co_await server.host->invoke(std::move(reply));
      }
    }
  }

  // Keeps `in_flight` requests open until `count` were answered.
  p2p::Awaitable<Elapsed> requests(std::size_t count, std::size_t in_flight) {
    std::size_t sent = 0;
    std::size_t answered = 0;
    const auto send_one = [&] {
      client_->behaviour.request_response->send_request(*server_peer_, kRequest);
      ++sent;
    };
    const auto start = monotonic_ns();
    co_await client_->host->invoke([&] {
      while (sent < std::min(count, in_flight)) {
        send_one();
      }
    });
    while (answered < count) {
      auto event = co_await client_->host->next_event();
      node::NodeBehaviourEvent held;
      const auto* outcome = request_response_event(event, held);
      if (outcome == nullptr) {
        continue;
      }
      if (std::holds_alternative<p2p::request_response::OutboundFailure>(*outcome)) {
        co_return std::unexpected("a request failed");
      }
      if (std::holds_alternative<p2p::request_response::Response>(*outcome)) {
        ++answered;
        if (sent < count) {
          co_await client_->host->invoke(send_one);
        }
      }
    }
    co_return monotonic_ns() - start;
  }

  std::size_t shared_threads_;
  std::optional<OurNode> server_;
  std::optional<OurNode> client_;
  std::optional<p2p::PeerId> server_peer_;
  runtime::TaskHandle answering_;
};

// Two nodes of another implementation; the client runs the round trips and times them.
template <class Node>
class PeerPair {
 public:
  std::expected<void, std::string> start() {
    if (!server_.available() || !client_.available()) {
      return std::unexpected(std::string(Node::kMissing));
    }
    const auto reply = client_.command(R"({"cmd":"dial","addr":")" + server_.address() + "\"}");
    if (!reply_ok(reply)) {
      return std::unexpected(reply_error(reply));
    }
    return {};
  }

  Elapsed round_trips(std::size_t count, std::size_t in_flight) {
    const auto reply = client_.command(R"({"cmd":"requests","addr":")" + server_.address() +
                                       R"(","count":)" + std::to_string(count) +
                                       R"(,"in_flight":)" + std::to_string(in_flight) + "}");
    const auto elapsed = reply_integers(reply, "elapsed");
    if (!reply_ok(reply) || elapsed.empty()) {
      return std::unexpected(reply_error(reply));
    }
    return elapsed.front();
  }

 private:
  Node server_;
  Node client_;
};

// range(0): requests in flight; range(1): round trips per iteration.
template <class Pair, class... Args>
void round_trips(benchmark::State& state, Args... args) {
  Pair pair(args...);
  if (auto started = pair.start(); !started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  const auto in_flight = static_cast<std::size_t>(state.range(0));
  const auto count = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    const auto elapsed = pair.round_trips(count, in_flight);
    if (!elapsed) {
      state.SkipWithError(elapsed.error().c_str());
      return;
    }
    state.SetIterationTime(static_cast<double>(*elapsed) / 1e9);
  }
  state.counters["rt/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                         benchmark::Counter::kIsRate);
}

void BM_RequestResponseOurs(benchmark::State& state) {
  round_trips<OurPair>(state);
}
void BM_RequestResponseOursSharedPool(benchmark::State& state) {
  round_trips<OurPair>(state, std::size_t{4});
}
void BM_RequestResponseJs(benchmark::State& state) {
  round_trips<PeerPair<JsNode>>(state);
}
void BM_RequestResponseGo(benchmark::State& state) {
  round_trips<PeerPair<GoNode>>(state);
}

void request_cases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"in_flight", "count"})
      ->Args({1, 200})
      ->Args({16, 200})
      ->Iterations(5)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RequestResponseOurs)->Apply(request_cases);
BENCHMARK(BM_RequestResponseOursSharedPool)->Apply(request_cases);
BENCHMARK(BM_RequestResponseJs)->Apply(request_cases);
BENCHMARK(BM_RequestResponseGo)->Apply(request_cases);

}  // namespace
}  // namespace bench
