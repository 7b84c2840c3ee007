// A peer that reconnects: the new connection may open before the host has handled the old one's
// close (a restarted peer dials back at once). The gossip layer then writes to the newest
// connection and announces our subscriptions there, and the old close arriving afterwards does
// not cost the peer its place; the order of the two is driven by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <map>

#include "platform/p2p/gossipsub/host_behaviour.hpp"
#include "platform/p2p/gossipsub/tests/sim_network.hpp"
#include "platform/p2p/host/testing/memory_host.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "platform/runtime/task.hpp"

namespace p2p::gossipsub::testing {
namespace {

using ::p2p::testing::events_of;
using ::p2p::testing::MemoryStream;
using ::p2p::testing::run_until;

// One gossip behaviour and its in-memory connections, its actions routed to the handlers as the
// host routes them: to the connection named, else to the oldest. A connection cut stays held
// until close() hands its close to the behaviour, as when the host has not yet seen it go.
class Node {
 public:
  Node(boost::asio::io_context& io, const Keypair& key, std::uint64_t seed)
      : peer(PeerId::from_public_key(key.public_key())),
        gossip(std::make_shared<HostBehaviour>(io.get_executor(), Config{}, key, seed)),
        io_(io) {
    gossip->subscribe(kTopic);
    gossip->set_waker([this, alive = std::weak_ptr<bool>(alive_)] {
      boost::asio::post(io_, [this, alive] {
        if (alive.lock()) {
          pump();
        }
      });
    });
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() {
    for (auto& [connection, end] : ends_) {
      cut(*end);
    }
    ends_.clear();
    io_.restart();
    io_.poll();  // events the handlers emitted reach a live behaviour
  }

  // Opens connection `connection` (the same connection on both sides) between `a` and `b`.
  static void connect(Node& a, Node& b, ConnectionId connection) {
    End& at_a = a.add(connection, b.peer, Role::kInitiator);
    End& at_b = b.add(connection, a.peer, Role::kResponder);
    at_a.remote = &at_b;
    at_b.remote = &at_a;
    for (End* end : {&at_a, &at_b}) {
      end->handler->on_start(*end);
      end->node.pump();
    }
  }

  // Ends `connection` at both ends: its streams end, the handlers stay until close().
  void cut(ConnectionId connection) { cut(*ends_.at(connection)); }

  // The host handles the close of `connection`, which must have been cut.
  void close(ConnectionId connection) {
    auto end = ends_.find(connection);
    const ConnectionInfo info = end->second->info_;
    ends_.erase(end);
    gossip->on_connection_closed(info);
    pump();
  }

  bool publish(std::string_view data) {
    const bool published = gossip->publish(kTopic, bytes_of(data)).has_value();
    pump();
    return published;
  }

  bool received(std::string_view data) const {
    const auto messages = events_of<HostBehaviour, MessageReceived>(events);
    return std::any_of(messages.begin(), messages.end(),
                       [&](const MessageReceived& m) { return m.data == bytes_of(data); });
  }

  // True when the router has `other` subscribed to kTopic.
  bool knows(const Node& other) const { return gossip->peer_topics(other.peer).contains(kTopic); }

  bool subscribed(const PeerId& who) const {
    const auto subscriptions = events_of<HostBehaviour, Subscribed>(events);
    return std::any_of(subscriptions.begin(), subscriptions.end(),
                       [&](const Subscribed& s) { return s.peer == who.bytes(); });
  }

  PeerId peer;
  std::shared_ptr<HostBehaviour> gossip;
  std::vector<BehaviourEvent> events;

 private:
  struct End final : ConnectionContext {
    End(Node& owner, ConnectionInfo connection) : node(owner), info_(std::move(connection)) {}
    const ConnectionInfo& info() const override { return info_; }
    boost::asio::any_io_executor executor() const override { return node.io_.get_executor(); }
    Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream(std::string protocol) override {
      if (remote == nullptr) {
        co_return fail(p2p::ErrorKind::kClosed, "cut");
      }
      auto [local, there] = MemoryStream::pair();
      remote->handler->on_inbound_stream(protocol, std::move(there));
      co_return std::unique_ptr<MuxedStream>(std::move(local));
    }
    void spawn(Awaitable<void> task) override {
      tasks.push_back(runtime::spawn(node.io_.get_executor(), std::move(task)));
    }
    void emit(std::any event) override {
      boost::asio::post(node.io_, [owner = &node, info = info_, event = std::move(event)] {
        owner->gossip->on_handler_event(info, event);
        owner->pump();
      });
    }

    Node& node;
    ConnectionInfo info_;
    End* remote = nullptr;
    std::unique_ptr<p2p::ConnectionHandler> handler;
    std::vector<runtime::TaskHandle> tasks;
  };

  End& add(ConnectionId connection, PeerId remote, Role role) {
    auto end =
        std::make_unique<End>(*this, ConnectionInfo{connection, std::move(remote), {}, role});
    end->handler = std::move(*gossip->new_handler(end->info_));
    return *ends_.emplace(connection, std::move(end)).first->second;
  }

  void cut(End& end) {
    for (End* side : {&end, end.remote}) {
      if (side == nullptr) {
        continue;
      }
      for (const auto& task : side->tasks) {
        task.abort();
      }
      run_until(io_, [&] {
        return std::all_of(side->tasks.begin(), side->tasks.end(),
                           [](const auto& task) { return task.is_finished(); });
      });
      side->tasks.clear();
    }
    if (end.remote != nullptr) {
      end.remote->remote = nullptr;
      end.remote = nullptr;
    }
  }

  void pump() {
    for (auto& action : gossip->poll_actions()) {
      if (auto* notify = std::get_if<NotifyHandlerAction>(&action)) {
        auto end = notify->connection ? ends_.find(*notify->connection) : ends_.begin();
        if (end != ends_.end()) {
          end->second->handler->on_behaviour_message(std::move(notify->message));
        }
      } else if (auto* event = std::get_if<GenerateEventAction>(&action)) {
        events.push_back(BehaviourEvent{std::string(gossip->name()), std::move(event->event)});
      }
    }
  }

  boost::asio::io_context& io_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<ConnectionId, std::unique_ptr<End>> ends_;
};

struct Reconnect {
  const char* name;
  bool restart;      // the remote is a new process with the same identity, else the same one
  bool close_first;  // the old close is handled before the new connection opens
};

class Reconnected : public ::testing::TestWithParam<Reconnect> {};

TEST_P(Reconnected, GossipFlowsBothWaysOverTheNewConnection) {
  const Reconnect& c = GetParam();
  const Keypair alice_key = *Keypair::from_seed(Bytes(32, 1));
  const Keypair bob_key = *Keypair::from_seed(Bytes(32, 2));
  boost::asio::io_context io;
  Node alice(io, alice_key, 1);
  auto bob = std::make_unique<Node>(io, bob_key, 2);

  const ConnectionId old_connection = 1;
  Node::connect(alice, *bob, old_connection);
  ASSERT_TRUE(
      run_until(io, [&] { return alice.subscribed(bob->peer) && bob->subscribed(alice.peer); }));

  if (c.restart) {
    bob = std::make_unique<Node>(io, bob_key, 3);  // the old process's ends go with it
  } else {
    bob->cut(old_connection);
  }
  const auto handle_old_close = [&] {
    alice.close(old_connection);
    if (!c.restart) {
      bob->close(old_connection);
    }
  };
  if (c.close_first) {
    handle_old_close();
  }
  Node::connect(alice, *bob, 2);
  ASSERT_TRUE(run_until(io, [&] { return alice.knows(*bob) && bob->knows(alice); }));

  ASSERT_TRUE(alice.publish("from alice"));
  ASSERT_TRUE(bob->publish("from bob"));
  ASSERT_TRUE(run_until(io, [&] { return bob->received("from alice"); }));
  ASSERT_TRUE(run_until(io, [&] { return alice.received("from bob"); }));
  if (c.close_first) {
    return;
  }

  // The old close, handled now, leaves the peer connected over the new connection.
  handle_old_close();
  ASSERT_TRUE(alice.publish("again from alice"));
  ASSERT_TRUE(bob->publish("again from bob"));
  ASSERT_TRUE(run_until(io, [&] { return bob->received("again from alice"); }));
  ASSERT_TRUE(run_until(io, [&] { return alice.received("again from bob"); }));
}

INSTANTIATE_TEST_SUITE_P(Gossip, Reconnected,
                         ::testing::Values(Reconnect{"restarted_before_the_close", true, false},
                                           Reconnect{"restarted_after_the_close", true, true},
                                           Reconnect{"redialled_before_the_close", false, false},
                                           Reconnect{"redialled_after_the_close", false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace p2p::gossipsub::testing
