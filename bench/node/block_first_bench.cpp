// A block behind a flood of transactions, on the node's receiving side. A peer with the node's
// gossip behaviour (a relay's: block messages written first) publishes 5,000 signed transactions
// at once to a host with the node's behaviour over loopback. The host's events go through the
// node's host pump and input queues (take_inputs) to a handler that does what the node's gossip
// handler does with a transaction before its mempool (decode, then the transaction rule's form
// and signature check) and notes when the block is handled. The handler first holds the loop
// until as many transactions have reached the host as the node's bounds let wait (the pump's
// kWaitingHostEvents and the host's event_queue_pause; then the host pauses its reads); then
// the peer publishes a block message and the loop goes on.
//
// Counters, each the block's: `arrival_to_handled_ms`, from the moment its message reached the
// host's gossip router (decoded from the connection) to its handling; `publish_to_handled_ms`,
// from the peer's publish; `transactions_before`, the transactions handled before it. Side by
// side in one run: BM_BlockAfterFlood (the node as it runs: block messages urgent at the host and
// first in the loop), BM_BlockAfterFloodInArrivalOrder (no message urgent at the host, as the
// host took them before: the block waits in the host's event queue behind the flood; the loop's
// own queues still take it first once there) and BM_BlockAlone (no flood: the floor).

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "bench/node/signed_transactions.hpp"
#include "platform/p2p/host/standard_stack.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/node/loop/host_pump.hpp"
#include "src/node/loop/take_inputs.hpp"
#include "src/node/peer/node_behaviour.hpp"

namespace block_first {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFlood = 5'000;
// What waits in the node before its host pauses the reads.
constexpr std::size_t kHeld = node::kWaitingHostEvents + p2p::HostConfig{}.event_queue_pause;

const bench_node::Signed& flood() {
  static const bench_node::Signed made = bench_node::signed_transactions(kFlood);
  return made;
}

bool is_block(std::span<const std::uint8_t> data) {
  return records::gossip_kind(std::string_view(reinterpret_cast<const char*>(data.data()),
                                               data.size())) == records::kBlockMessageKind;
}

// What reached the receiving router, seen where it asks for a message's id: as it takes the
// message in, before anything else of it.
class Arrivals {
 public:
  void note(std::span<const std::uint8_t> data) {
    {
      std::lock_guard lock(mutex_);
      if (is_block(data)) {
        block_ = block_.value_or(Clock::now());
      } else {
        ++transactions_;
      }
    }
    changed_.notify_all();
  }
  // Waits until `count` transactions arrived.
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return transactions_ >= count; });
  }
  std::optional<Clock::time_point> block() {
    std::lock_guard lock(mutex_);
    return block_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t transactions_ = 0;            // under mutex_
  std::optional<Clock::time_point> block_;  // under mutex_
};

struct Host {
  node::NodeBehaviour behaviour;
  std::unique_ptr<p2p::Host> host;
};

Host make_host(runtime::ThreadPool& pool, const p2p::gossipsub::Config& gossip) {
  const p2p::Keypair identity = p2p::Keypair::generate();
  auto behaviour = node::make_node_behaviour(pool.executor(), identity, gossip);
  auto parts = p2p::standard_host_parts(pool.executor(), identity);
  parts.behaviours = behaviour->members();
  return {*behaviour, std::make_unique<p2p::Host>(pool.executor(), std::move(parts))};
}

struct Outcome {
  Clock::time_point handled;
  std::size_t transactions_before = 0;
};

// The loop's side: the pump and the loop's passes over `host`'s events, the first gossip
// message held until `go` says, until the block and `transactions` transactions are handled;
// what it saw goes to `outcome`.
node::Awaitable<void> receive(p2p::Host& host, std::size_t transactions, runtime::Receiver<bool> go,
                              std::shared_ptr<Outcome> outcome) {
  auto [input_tx, input_rx] = runtime::make_channel<node::LoopInput>();
  auto room = std::make_shared<p2p::EventGate>(node::kWaitingHostEvents);
  auto executor = co_await boost::asio::this_coro::executor;
  auto pump = runtime::spawn(
      executor, node::pump_host_events([&host] { return host.next_event(); }, room, input_tx));
  bool held = true;
  bool block_handled = false;
  std::size_t handled = 0;
  const node::InputHandler handle = [&](node::LoopInput input) -> node::Awaitable<node::Flow> {
    const auto* event = std::get_if<p2p::HostEvent>(&input);
    const auto* behaviour_event = event ? std::get_if<p2p::BehaviourEvent>(event) : nullptr;
    const auto* gossip =
        behaviour_event ? p2p::gossipsub::HostBehaviour::event_of(*behaviour_event) : nullptr;
    const auto* message = gossip ? std::get_if<p2p::gossipsub::MessageReceived>(gossip) : nullptr;
    if (message == nullptr) {
      co_return node::Flow::kNext;
    }
    if (std::exchange(held, false)) {
      (void)co_await go.recv();
    }
    auto decoded = records::decode_gossip_message(std::string_view(
        reinterpret_cast<const char*>(message->data.data()), message->data.size()));
    if (!decoded) {
      co_return node::Flow::kNext;
    }
    if (const auto* transaction = std::get_if<records::Transaction>(&decoded->value)) {
      benchmark::DoNotOptimize(chain::check_transaction_form(*transaction));
      ++handled;
    } else if (std::holds_alternative<records::BlockMessage>(decoded->value)) {
      outcome->handled = Clock::now();
      outcome->transactions_before = handled;
      block_handled = true;
    }
    co_return block_handled&& handled == transactions ? node::Flow::kEnd : node::Flow::kNext;
  };
  co_await node::take_inputs(input_rx, *room, handle);
  pump.abort();
  (void)co_await pump.join();
}

void measure(benchmark::State& state, std::size_t transactions, bool blocks_urgent) {
  const bench_node::Signed& input = flood();
  records::BlockMessage block;
  block.block.body.transactions.assign(input.transactions.begin(),
                                       input.transactions.begin() + 100);
  const std::string block_text = records::encode_gossip_message(records::GossipMessage{block});
  const std::string topic(node::kValidatorsTopic);

  double arrival_ms = 0;
  double publish_ms = 0;
  double before = 0;
  for (auto _ : state) {
    runtime::ThreadPool pool(4);
    auto arrivals = std::make_shared<Arrivals>();
    p2p::gossipsub::Config receiving;
    receiving.message_id_fn = [arrivals](const p2p::gossipsub::Message& message) {
      if (message.data) {
        arrivals->note(*message.data);
      }
      return p2p::gossipsub::gossip_message_id(message);
    };
    if (!blocks_urgent) {
      receiving.urgent = [](const p2p::gossipsub::Message&) { return false; };
    }
    Host receiver = make_host(pool, receiving);
    Host relay = make_host(pool, {});
    const p2p::Multiaddr address = p2p::testing::listen_on_loopback(pool, *receiver.host);
    if (!runtime::testing::run_blocking(pool, relay.host->connect(address))) {
      state.SkipWithError("no connection");
      return;
    }
    if (!p2p::testing::next_behaviour_event<p2p::gossipsub::HostBehaviour,
                                            p2p::gossipsub::Subscribed>(pool, *relay.host)) {
      state.SkipWithError("no subscription");
      return;
    }
    const auto publish = [&](const std::string& text) {
      return runtime::testing::run_blocking(pool, relay.host->call([&] {
        return relay.behaviour.gossipsub->publish(topic, p2p::Bytes(text.begin(), text.end()));
      }));
    };
    auto [go_tx, go_rx] = runtime::make_channel<bool>();
    auto received = std::make_shared<Outcome>();
    auto receiving_task = runtime::spawn(
        pool.executor(), receive(*receiver.host, transactions, std::move(go_rx), received));
    // All at once, as a relay passes on a burst.
    runtime::testing::run_blocking(pool, relay.host->invoke([&] {
      for (std::size_t i = 0; i < transactions; ++i) {
        (void)relay.behaviour.gossipsub->publish(
            topic, p2p::Bytes(input.gossip[i].begin(), input.gossip[i].end()));
      }
    }));
    arrivals->wait_for(std::min(transactions, kHeld));
    const Clock::time_point published = Clock::now();
    (void)publish(block_text);
    (void)go_tx.send(true);
    (void)runtime::testing::run_blocking(pool, receiving_task.join());
    const auto ms = [](Clock::duration d) {
      return std::chrono::duration<double, std::milli>(d).count();
    };
    const auto arrived = arrivals->block();
    arrival_ms = arrived ? ms(received->handled - *arrived) : -1;
    publish_ms = ms(received->handled - published);
    before = static_cast<double>(received->transactions_before);
    runtime::testing::run_blocking(pool, relay.host->stop());
    runtime::testing::run_blocking(pool, receiver.host->stop());
  }
  state.counters["arrival_to_handled_ms"] = arrival_ms;
  state.counters["publish_to_handled_ms"] = publish_ms;
  state.counters["transactions_before"] = before;
}

void BM_BlockAfterFlood(benchmark::State& state) {
  measure(state, kFlood, true);
}
void BM_BlockAfterFloodInArrivalOrder(benchmark::State& state) {
  measure(state, kFlood, false);
}
void BM_BlockAlone(benchmark::State& state) {
  measure(state, 0, true);
}
BENCHMARK(BM_BlockAfterFlood)
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlockAfterFloodInArrivalOrder)
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlockAlone)
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace block_first
