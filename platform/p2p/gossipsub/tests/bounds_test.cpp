// What one peer can make the gossip layer hold is bounded: the topics it announces, the
// back-off it asks for on topics not joined, the RPCs queued for it while it does not read, and
// the messages it sends while the application does not take them. Well-behaved peers keep being
// served within the same bounds, and urgent messages ahead of the others.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>

#include "platform/p2p/gossipsub/host_behaviour.hpp"
#include "platform/p2p/gossipsub/tests/gossip_hosts.hpp"
#include "platform/p2p/gossipsub/tests/sim_network.hpp"
#include "platform/p2p/host/testing/memory_host.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/runtime/task.hpp"

namespace p2p::gossipsub::testing {
namespace {

constexpr std::size_t kFlood = 10'000;

std::string topic_name(std::size_t i) {
  return "topic-" + std::to_string(i);
}

std::vector<Subscribed> subscriptions_seen(Router& node) {
  std::vector<Subscribed> out;
  while (auto action = node.poll()) {
    if (const auto* event = std::get_if<Event>(&*action)) {
      if (const auto* subscribed = std::get_if<Subscribed>(event)) {
        out.push_back(*subscribed);
      }
    }
  }
  return out;
}

struct SubscriptionFlood {
  const char* name;
  bool one_rpc;  // all topics in one RPC, else one RPC per topic
};

class PeerTopics : public ::testing::TestWithParam<SubscriptionFlood> {};

TEST_P(PeerTopics, StopAtTheAllowanceAndFreeWhenLeft) {
  Lone lone(2);
  const std::size_t allowance = lone.node.config().max_subscriptions_per_peer;
  // Peer 1 holds kTopic already, and announces kFlood more.
  if (GetParam().one_rpc) {
    Rpc flood;
    for (std::size_t i = 0; i < kFlood; ++i) {
      flood.subscriptions.push_back({true, topic_name(i)});
    }
    lone.node.on_rpc(peer_key(1), flood, Instant{});
  } else {
    for (std::size_t i = 0; i < kFlood; ++i) {
      lone.node.on_rpc(peer_key(1), Rpc{{{true, topic_name(i)}}, {}, std::nullopt}, Instant{});
    }
  }
  EXPECT_EQ(subscriptions_seen(lone.node).size(), allowance - 1);
  auto topics = lone.node.peer_topics(peer_key(1));
  EXPECT_EQ(topics.size(), allowance);
  EXPECT_TRUE(topics.contains(kTopic));
  EXPECT_TRUE(topics.contains(topic_name(0)));
  EXPECT_FALSE(topics.contains(topic_name(allowance - 1)));

  // A topic left makes room for one more; the other peer has an allowance of its own.
  lone.node.on_rpc(peer_key(1),
                   Rpc{{{false, topic_name(0)}, {true, "late"}, {true, "later"}}, {}, std::nullopt},
                   Instant{});
  lone.node.on_rpc(peer_key(2), Rpc{{{true, "late"}}, {}, std::nullopt}, Instant{});
  const auto seen = subscriptions_seen(lone.node);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].peer, peer_key(1));
  EXPECT_EQ(seen[0].topic, "late");
  EXPECT_EQ(seen[1].peer, peer_key(2));
  EXPECT_EQ(lone.node.peer_topics(peer_key(1)).size(), allowance);
}

INSTANTIATE_TEST_SUITE_P(Bounds, PeerTopics,
                         ::testing::Values(SubscriptionFlood{"in_one_rpc", true},
                                           SubscriptionFlood{"one_rpc_each", false}),
                         [](const auto& test) { return std::string(test.param.name); });

struct ControlFlood {
  const char* name;
  bool graft;  // GRAFT for every topic, else PRUNE with the longest back-off
};

class UnknownTopicControl : public ::testing::TestWithParam<ControlFlood> {};

TEST_P(UnknownTopicControl, IsIgnoredAndLeavesNoBackoff) {
  Lone lone(1);
  ControlMessage control;
  for (std::size_t i = 0; i < kFlood; ++i) {
    if (GetParam().graft) {
      control.graft.push_back({topic_name(i)});
    } else {
      control.prune.push_back({topic_name(i), {}, 86400});
    }
  }
  lone.control(1, control);
  EXPECT_TRUE(sent(lone.node).empty());

  // Nothing was remembered of those topics: joining one later grafts the peer at once.
  const std::string joined = topic_name(kFlood - 1);
  lone.node.on_rpc(peer_key(1), Rpc{{{true, joined}}, {}, std::nullopt}, Instant{});
  ASSERT_TRUE(lone.node.subscribe(joined, Instant{} + std::chrono::seconds(1)));
  EXPECT_TRUE(lone.node.mesh_peers(joined).contains(peer_key(1)));
}

INSTANTIATE_TEST_SUITE_P(Bounds, UnknownTopicControl,
                         ::testing::Values(ControlFlood{"graft", true},
                                           ControlFlood{"prune", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The gossip stream of a peer that never reads: each write waits until the gate opens (as a
// write waits for a send window the peer never grants); what got through is kept.
class GatedStream final : public MuxedStream {
 public:
  struct Record {
    Bytes written;
    std::size_t waiting = 0;  // writes waiting at the gate
  };

  GatedStream(runtime::Receiver<bool> gate, std::shared_ptr<Record> record)
      : gate_(std::move(gate)), record_(std::move(record)) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t>) override {
    co_return std::size_t{0};
  }
  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    ++record_->waiting;
    (void)co_await gate_.recv();  // std::nullopt once the gate is open
    --record_->waiting;
    record_->written.insert(record_->written.end(), bytes.begin(), bytes.end());
    co_return Result<void>{};
  }
  Awaitable<Result<void>> close() override { co_return Result<void>{}; }
  Awaitable<Result<void>> reset() override { co_return Result<void>{}; }
  std::uint32_t id() const override { return 1; }

 private:
  runtime::Receiver<bool> gate_;
  std::shared_ptr<Record> record_;
};

// One connection whose outbound gossip stream is a GatedStream.
class StalledConnection final : public ConnectionContext {
 public:
  StalledConnection() {
    auto [open, gate] = runtime::make_channel<bool>();
    gate_opener_.emplace(std::move(open));
    gate_.emplace(std::move(gate));
  }
  StalledConnection(const StalledConnection&) = delete;
  StalledConnection& operator=(const StalledConnection&) = delete;
  // As the host does before a handler goes: its tasks are aborted and run to their end.
  ~StalledConnection() {
    for (const auto& task : tasks_) {
      task.abort();
    }
    ::p2p::testing::run_until(io, [&] {
      return std::all_of(tasks_.begin(), tasks_.end(),
                         [](const auto& task) { return task.is_finished(); });
    });
  }

  void open_gate() { gate_opener_.reset(); }
  const GatedStream::Record& record() const { return *record_; }

  const ConnectionInfo& info() const override { return info_; }
  boost::asio::any_io_executor executor() const override { return io.get_executor(); }
  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream(std::string) override {
    co_return std::make_unique<GatedStream>(std::move(*gate_), record_);
  }
  void spawn(Awaitable<void> task) override {
    tasks_.push_back(runtime::spawn(io.get_executor(), std::move(task)));
  }
  void emit(std::any) override {}

  mutable boost::asio::io_context io;

 private:
  ConnectionInfo info_{
      1, PeerId::from_public_key(Keypair::generate().public_key()), {}, Role::kInitiator};
  std::optional<runtime::Sender<bool>> gate_opener_;
  std::optional<runtime::Receiver<bool>> gate_;
  std::shared_ptr<GatedStream::Record> record_ = std::make_shared<GatedStream::Record>();
  std::vector<runtime::TaskHandle> tasks_;
};

std::size_t rpcs_in(const Bytes& written, std::size_t max_transmit_size) {
  RpcFraming reader(max_transmit_size);
  auto rpcs = reader.on_inbound_bytes(written);
  EXPECT_TRUE(rpcs.has_value());
  return rpcs ? rpcs->size() : 0;
}

TEST(OutboundQueue, PeerThatNeverReadsHoldsAtMostTheBoundAndTheRestIsDropped) {
  Config config;
  config.max_transmit_size = 1024;
  config.max_outbound_queue_size = 16 * 1024;
  ASSERT_TRUE(validate(config).has_value());
  const Rpc rpc{{}, {Message{bytes_of("author"), Bytes(200, 7), Bytes(8, 1), kTopic, {}, {}}}, {}};
  const std::size_t fits = config.max_outbound_queue_size / framed_size(rpc);

  auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  StreamHandler handler(config, dropped);
  StalledConnection connection;  // after the handler: its tasks end first
  handler.on_start(connection);
  const auto send = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      handler.on_message(OutboundRpc{rpc});
    }
  };

  send(1);
  ASSERT_TRUE(
      ::p2p::testing::run_until(connection.io, [&] { return connection.record().waiting == 1; }));
  send(kFlood);
  EXPECT_EQ(dropped->load(), kFlood + 1 - fits);

  connection.open_gate();
  ASSERT_TRUE(::p2p::testing::run_until(connection.io, [&] {
    return rpcs_in(connection.record().written, config.max_transmit_size) == fits;
  }));

  // Once the peer took what was queued, RPCs to it flow again.
  send(3);
  ASSERT_TRUE(::p2p::testing::run_until(connection.io, [&] {
    return rpcs_in(connection.record().written, config.max_transmit_size) == fits + 3;
  }));
  EXPECT_EQ(dropped->load(), kFlood + 1 - fits);
}

// A block must not wait behind a flood of transactions queued for a slow peer, nor be dropped
// because they fill the queue.
TEST(OutboundQueue, AnUrgentRpcIsNeitherDroppedNorWrittenBehindAFloodOfOthers) {
  Config config;
  config.max_transmit_size = 1024;
  config.max_outbound_queue_size = 16 * 1024;
  config.urgent = [](const Message& message) {
    return message.data && !message.data->empty() && message.data->front() == 'U';
  };
  const auto rpc_of = [](char first) {
    Bytes data(200, 7);
    data.front() = static_cast<std::uint8_t>(first);
    return Rpc{{}, {Message{bytes_of("author"), data, Bytes(8, 1), kTopic, {}, {}}}, {}};
  };
  const Rpc other = rpc_of('o');
  const Rpc urgent = rpc_of('U');
  const std::size_t fits = config.max_outbound_queue_size / framed_size(other);

  auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  StreamHandler handler(config, dropped);
  StalledConnection connection;  // after the handler: its tasks end first
  handler.on_start(connection);
  handler.on_message(OutboundRpc{other});
  ASSERT_TRUE(
      ::p2p::testing::run_until(connection.io, [&] { return connection.record().waiting == 1; }));
  for (std::size_t i = 0; i < kFlood; ++i) handler.on_message(OutboundRpc{other});
  const std::uint64_t dropped_by_flood = dropped->load();
  EXPECT_EQ(dropped_by_flood, kFlood + 1 - fits);
  handler.on_message(OutboundRpc{urgent});
  EXPECT_EQ(dropped->load(), dropped_by_flood) << "the urgent RPC was dropped";

  connection.open_gate();
  std::vector<Rpc> written;
  ASSERT_TRUE(::p2p::testing::run_until(connection.io, [&] {
    RpcFraming reader(config.max_transmit_size);
    auto rpcs = reader.on_inbound_bytes(connection.record().written);
    if (!rpcs) return false;
    written = std::move(*rpcs);
    return written.size() == fits + 1;
  }));
  // The write under way when it came, then the urgent one, then the rest.
  EXPECT_EQ(written.at(1), urgent);
}

TEST(OutboundQueue, ItsBoundHoldsTheLargestFrame) {
  Config config;
  config.max_outbound_queue_size = config.max_transmit_size - 1;
  const auto valid = validate(config);
  ASSERT_FALSE(valid.has_value());
  EXPECT_EQ(valid.error().text, errors::kBadOutboundQueue);
}

// A block received behind a flood of transactions the application has not taken yet is the
// next message it takes, and the flood, past the host's bound, drops only its own.
TEST(InboundQueue, AnUrgentMessageIsTakenAheadOfTheFloodBeforeItAndNeverDropped) {
  constexpr std::size_t kMessages = 300;
  constexpr std::size_t kLimit = 64;
  Config config;
  config.urgent = [](const Message& message) {
    return message.data && !message.data->empty() && message.data->front() == 'U';
  };
  HostConfig host_config;
  host_config.event_queue_limit = kLimit;
  runtime::ThreadPool pool(2);
  auto publisher = make_gossip_host(pool);
  auto receiver = make_gossip_host(pool, config, host_config);
  auto watcher = make_gossip_host(pool);
  const Multiaddr address = listen_on_loopback(pool, *receiver.host);
  ASSERT_TRUE(run_blocking(pool, watcher.host->connect(address)).has_value());
  ASSERT_TRUE(next_subscription(pool, *watcher.host).has_value());
  // The receiver forwards every message it takes in to the watcher, after queuing it for its
  // application: once the watcher has the last one, the receiver's application has all to take.
  const PeerId watcher_id = watcher.host->local_peer();
  run_blocking(pool,
               receiver.host->invoke([&] { receiver.gossip->add_explicit_peer(watcher_id); }));
  ASSERT_TRUE(run_blocking(pool, publisher.host->connect(address)).has_value());
  ASSERT_TRUE(next_subscription(pool, *publisher.host).has_value());

  for (std::size_t i = 0; i < kMessages; ++i) {
    const bool last = i + 1 == kMessages;
    auto published = run_blocking(pool, publisher.host->call([&] {
      return publisher.gossip->publish(kTopic, bytes_of((last ? "U " : "o ") + std::to_string(i)));
    }));
    ASSERT_TRUE(published.has_value()) << published.error().text;
  }
  bool forwarded = false;
  while (!forwarded) {
    auto message = next_behaviour_event<HostBehaviour, MessageReceived>(pool, *watcher.host);
    ASSERT_TRUE(message.has_value()) << "the watcher missed the urgent message";
    forwarded = message->data.front() == 'U';
  }

  auto first = next_behaviour_event<HostBehaviour, MessageReceived>(pool, *receiver.host);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->data, bytes_of("U " + std::to_string(kMessages - 1)));
  EXPECT_TRUE(first->urgent);
  run_blocking(pool, publisher.host->stop());
  run_blocking(pool, watcher.host->stop());
  run_blocking(pool, receiver.host->stop());
}

}  // namespace
}  // namespace p2p::gossipsub::testing
