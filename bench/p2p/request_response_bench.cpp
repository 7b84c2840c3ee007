// Request-response round trips on "/vx/17.0" between two nodes on loopback: one request per
// stream, the CBOR envelope {"req": text} answered by {"res": text} once the request was read
// to its end. Our two hosts (the node's own behaviour, one thread each) against two js-libp2p
// nodes (one process each), one request at a time and several in flight, in the same run.
#include <benchmark/benchmark.h>

#include <expected>

#include "bench/p2p/delivery_log.hpp"
#include "bench/p2p/js_node.hpp"
#include "platform/p2p/host/standard_stack.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/generator/swarm/node_behaviour.hpp"

namespace bench {
namespace {

// Texts of a realistic size for the node's requests and replies (js/node.mjs sends the same).
constexpr std::string_view kRequest = R"({"get":"block","height":123456})";
constexpr std::string_view kReply =
    R"({"ok":true,"height":123456,"hash":")"
    R"(abababababababababababababababababababababababababababababababab"})";
constexpr auto kReplyLimit = std::chrono::seconds(10);

using Elapsed = std::expected<std::int64_t, std::string>;  // nanoseconds

struct OurNode {
  std::unique_ptr<p2p::Host> host;
  generator::NodeBehaviour behaviour;
};

OurNode make_node(runtime::ThreadPool& pool) {
  auto parts = p2p::standard_host_parts(pool.executor(), p2p::Keypair::generate());
  auto behaviour = generator::make_node_behaviour(pool.executor(), parts.identity);
  parts.behaviours = behaviour->members();
  return {std::make_unique<p2p::Host>(pool.executor(), std::move(parts)), std::move(*behaviour)};
}

const p2p::request_response::Event* request_response_event(const p2p::HostEvent& event,
                                                           generator::NodeBehaviourEvent& held) {
  const auto* raised = std::get_if<p2p::BehaviourEvent>(&event);
  if (raised == nullptr) {
    return nullptr;
  }
  auto member = generator::node_behaviour_event(*raised);
  if (!member) {
    return nullptr;
  }
  held = std::move(*member);
  return std::get_if<p2p::request_response::Event>(&held);
}

class OurPair {
 public:
  std::expected<void, std::string> start() {
    auto bound = wait(server_.host->listen(*p2p::Multiaddr::from_text("/ip4/127.0.0.1/tcp/0")));
    if (!bound) {
      return std::unexpected(bound.error().text);
    }
    answering_ = runtime::spawn(pool_.executor(), answer(server_));
    auto peer = wait(client_.host->connect(
        bound->front().with({p2p::MultiaddrProtocol::kP2p, server_.host->local_peer()})));
    if (!peer) {
      return std::unexpected(peer.error().text);
    }
    return {};
  }

  ~OurPair() {
    answering_.abort();
    wait(client_.host->stop());
    wait(server_.host->stop());
  }

  Elapsed round_trips(std::size_t count, std::size_t in_flight) {
    return wait(requests(count, in_flight));
  }

 private:
  static p2p::Awaitable<void> answer(OurNode& server) {
    for (;;) {
      auto event = co_await server.host->next_event();
      generator::NodeBehaviourEvent held;
      const auto* served = request_response_event(event, held);
      if (served == nullptr) {
        continue;
      }
      if (const auto* inbound = std::get_if<p2p::request_response::InboundRequest>(served)) {
        co_await server.host->invoke(
            [channel = inbound->channel]() mutable { channel.send(std::string(kReply)); });
      }
    }
  }

  // Keeps `in_flight` requests open until `count` were answered.
  p2p::Awaitable<Elapsed> requests(std::size_t count, std::size_t in_flight) {
    std::size_t sent = 0;
    std::size_t answered = 0;
    const auto send_one = [&] {
      client_.behaviour.request_response->send_request(server_peer_, kRequest);
      ++sent;
    };
    const auto start = monotonic_ns();
    co_await client_.host->invoke([&] {
      while (sent < std::min(count, in_flight)) {
        send_one();
      }
    });
    while (answered < count) {
      auto event = co_await runtime::with_timeout(kReplyLimit, client_.host->next_event());
      if (!event) {
        co_return std::unexpected("no reply within the limit");
      }
      generator::NodeBehaviourEvent held;
      const auto* outcome = request_response_event(*event, held);
      if (outcome == nullptr) {
        continue;
      }
      if (std::holds_alternative<p2p::request_response::OutboundFailure>(*outcome)) {
        co_return std::unexpected("a request failed");
      }
      if (std::holds_alternative<p2p::request_response::Response>(*outcome)) {
        ++answered;
        if (sent < count) {
          co_await client_.host->invoke(send_one);
        }
      }
    }
    co_return monotonic_ns() - start;
  }

  template <class T>
  T wait(p2p::Awaitable<T> task) {
    return runtime::testing::run_blocking(pool_, std::move(task));
  }

  runtime::ThreadPool pool_{2};
  OurNode server_ = make_node(pool_);
  OurNode client_ = make_node(pool_);
  p2p::PeerId server_peer_ = server_.host->local_peer();
  runtime::TaskHandle answering_;
};

class JsPair {
 public:
  std::expected<void, std::string> start() {
    if (!server_.available() || !client_.available()) {
      return std::unexpected(std::string(kJsMissing));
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
  JsNode server_;
  JsNode client_;
};

// range(0): requests in flight; range(1): round trips per iteration.
template <class Pair>
void round_trips(benchmark::State& state) {
  Pair pair;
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
void BM_RequestResponseJs(benchmark::State& state) {
  round_trips<JsPair>(state);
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
BENCHMARK(BM_RequestResponseJs)->Apply(request_cases);

}  // namespace
}  // namespace bench
