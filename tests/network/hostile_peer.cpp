/*
 * Runs a gossip host on its own thread pool and bridges it to a blocking test thread. Connecting
 * builds the host, starts a coroutine that drains its events, dials the relay and waits for its
 * subscription. From then on the coroutine fills a bounded queue of decoded block messages, which
 * the test thread empties, while publishing hands bytes to the gossip layer through the host. A
 * mutex and condition variable guard the queue and the subscription flag that both sides share.
 */
#include "tests/network/hostile_peer.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/p2p/host/standard_stack.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/node/peer/node_behaviour.hpp"
#include "src/records/message_json.hpp"
#include "tools/devnet/blocking.hpp"

namespace network_testing {

// The drain coroutine keeps a pointer to this object, so it lives on the heap and its address
// survives the move into HostilePeer. The pool is declared first and is therefore destroyed last,
// after the host and behaviour that use its executor.
struct HostilePeer::State {
  runtime::ThreadPool pool{2};
  std::unique_ptr<p2p::Host> host;
  node::NodeBehaviour behaviour;
  records::PeerId local = records::unset_peer_id();
  records::PeerId relay = records::unset_peer_id();
  runtime::TaskHandle events;

  std::mutex mutex;
  std::condition_variable changed;
  bool relay_subscribed = false;
  std::deque<records::BlockMessage> heard;  // oldest first

  void hear(const p2p::gossipsub::MessageReceived& received) {
    auto message = records::decode_gossip_message(std::string_view(
        reinterpret_cast<const char*>(received.data.data()), received.data.size()));
    // Undecodable data and every other message variant end here, so only block messages reach the
    // queue.
    auto* block = message ? std::get_if<records::BlockMessage>(&message->value) : nullptr;
    if (block == nullptr) return;
    std::lock_guard lock(mutex);
    // With 1000 messages held, the 1001st pushes out the first, so a test that never reads cannot
    // make the queue grow without end.
    if (heard.size() >= kHeardBlocks) heard.pop_front();
    heard.push_back(std::move(*block));
    changed.notify_all();
  }

  // Takes the host's events so none pile up, notes the relay's subscription and keeps the block
  // messages it hears.
  boost::asio::awaitable<void> drain() {
    for (;;) {
      const p2p::HostEvent event = co_await host->next_event();
      const auto* raised = std::get_if<p2p::BehaviourEvent>(&event);
      if (raised == nullptr) continue;
      const auto member = node::node_behaviour_event(*raised);
      const auto* gossip = member ? std::get_if<p2p::gossipsub::Event>(&*member) : nullptr;
      if (const auto* received =
              gossip ? std::get_if<p2p::gossipsub::MessageReceived>(gossip) : nullptr) {
        hear(*received);
        continue;
      }
      // Both topic and sender must match, since another peer's subscription would otherwise
      // release the wait in connect too early.
      const auto* subscribed = gossip ? std::get_if<p2p::gossipsub::Subscribed>(gossip) : nullptr;
      if (subscribed != nullptr && subscribed->topic == node::kValidatorsTopic &&
          subscribed->peer == relay.bytes()) {
        std::lock_guard lock(mutex);
        relay_subscribed = true;
        changed.notify_all();
      }
    }
  }
};

HostilePeer::HostilePeer(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<HostilePeer>, std::string> HostilePeer::connect(
    const std::string& relay_address, std::chrono::milliseconds limit) {
  auto target = p2p::Multiaddr::from_text(relay_address);
  const auto at = relay_address.rfind("/p2p/");
  auto relay = p2p::PeerId::from_text(at == std::string::npos
                                          ? std::string_view{}
                                          : std::string_view(relay_address).substr(at + 5));
  if (!target || !relay) {
    return std::unexpected("not a relay address: " + relay_address);
  }
  auto state = std::make_unique<State>();
  state->relay = *relay;
  const auto executor = state->pool.executor();
  auto identity = p2p::Keypair::generate();
  p2p::gossipsub::Config gossip;
  gossip.max_transmit_size = kLargestFrame;
  // Four of the largest frames, 16 MiB, may wait in the queue.
  gossip.max_outbound_queue_size = 4 * kLargestFrame;
  auto behaviour = node::make_node_behaviour(executor, identity, gossip);
  if (!behaviour) {
    return std::unexpected("gossip settings: " + behaviour.error().text);
  }
  auto parts = p2p::standard_host_parts(executor, identity, p2p::HostConfig{});
  parts.behaviours = behaviour->members();
  state->host = std::make_unique<p2p::Host>(executor, std::move(parts));
  state->behaviour = std::move(*behaviour);
  state->local = state->host->local_peer();
  // The coroutine reads the host and the relay id, so both are set before it starts.
  state->events = runtime::spawn(executor, state->drain());
  // From here on an early return runs the destructor, which stops the host and the coroutine.
  auto peer = std::unique_ptr<HostilePeer>(new HostilePeer(std::move(state)));

  auto connected = devnet::block_on(executor, peer->state_->host->connect(*target));
  if (!connected) {
    return std::unexpected("dial of " + relay_address + ": " + connected.error().text);
  }
  {
    State& s = *peer->state_;
    std::unique_lock lock(s.mutex);
    // The predicate is tested before the first wait, so a subscription that arrived during the
    // dial still counts.
    if (!s.changed.wait_for(lock, limit, [&] { return s.relay_subscribed; })) {
      return std::unexpected("the relay's subscription never arrived");
    }
  }
  // Flood publishing needs no mesh; the relay is an explicit peer, as it makes every node.
  devnet::block_on(executor, peer->state_->host->invoke([&] {
    peer->state_->behaviour.gossipsub->add_explicit_peer(peer->state_->relay);
  }));
  return peer;
}

// The state may go only once the coroutine has finished with it, hence the join after the abort.
HostilePeer::~HostilePeer() {
  const auto executor = state_->pool.executor();
  devnet::block_on(executor, state_->host->stop());
  state_->events.abort();
  devnet::block_on(executor, [](runtime::TaskHandle events) -> boost::asio::awaitable<void> {
    co_await events.join();
  }(state_->events));
}

const records::PeerId& HostilePeer::peer_id() const {
  return state_->local;
}

bool HostilePeer::publish(std::string_view data) {
  State& s = *state_;
  p2p::Bytes bytes(data.begin(), data.end());
  auto publish_bytes = [&] {
    return s.behaviour.gossipsub->publish(std::string(node::kValidatorsTopic), std::move(bytes));
  };
  // An accepted publish can still lose its frame to a full queue, which shows only as a higher
  // drop count, so the count is taken before and compared after.
  const std::uint64_t dropped = s.behaviour.gossipsub->dropped_rpcs();
  const bool taken = devnet::block_on(s.pool.executor(), s.host->call(publish_bytes)).has_value();
  return taken && s.behaviour.gossipsub->dropped_rpcs() == dropped;
}

bool HostilePeer::publish(const records::GossipMessage& message) {
  return publish(records::encode_gossip_message(message));
}

std::optional<records::BlockMessage> HostilePeer::next_block_message(
    std::chrono::milliseconds limit) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  // Returns at once when a message is already queued; each message is handed out once, oldest
  // first.
  if (!s.changed.wait_for(lock, limit, [&] { return !s.heard.empty(); })) return std::nullopt;
  records::BlockMessage message = std::move(s.heard.front());
  s.heard.pop_front();
  return message;
}

}  // namespace network_testing
