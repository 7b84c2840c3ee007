#include "tests/interop/our_node.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "src/node/peer/testing/loopback_address.hpp"

namespace interop {
namespace {

using runtime::testing::run_blocking;
namespace gossipsub = p2p::gossipsub;
namespace request_response = p2p::request_response;

constexpr auto kWait = std::chrono::seconds(10);
// The mesh is only seen from outside the host; it changes at heartbeats, a second apart.
constexpr auto kMeshPoll = std::chrono::milliseconds(20);

node::BuiltHost build(runtime::ThreadPool& pool, gossipsub::Config gossip) {
  auto built = run_blocking(pool, node::build_host(pool.executor(), std::move(gossip)));
  if (!built) {
    throw std::runtime_error("build_host: " + built.error().text);
  }
  return std::move(*built);
}

}  // namespace

OurNode::OurNode(runtime::ThreadPool& pool, gossipsub::Config gossip)
    : pool_(pool),
      built_(build(pool, std::move(gossip))),
      address_(node::testing::loopback_address(built_).to_text()) {
  recorder_ = runtime::spawn(pool.executor(), record_events());
}

OurNode::~OurNode() {
  recorder_.abort();
  run_blocking(pool_, recorder_.join());
  run_blocking(pool_, built_.host->stop());
}

p2p::Awaitable<void> OurNode::record_events() {
  for (;;) {
    auto event = co_await built_.host->next_event();
    const auto* raised = std::get_if<p2p::BehaviourEvent>(&event);
    auto member = raised == nullptr ? std::nullopt : node::node_behaviour_event(*raised);
    if (!member) {
      continue;
    }
    std::lock_guard lock(mutex_);
    if (const auto* gossip = std::get_if<gossipsub::Event>(&*member)) {
      if (const auto* message = std::get_if<gossipsub::MessageReceived>(gossip)) {
        delivered_.emplace_back(message->data.begin(), message->data.end());
      }
    } else if (const auto* exchange = std::get_if<request_response::Event>(&*member)) {
      exchange_events_.push_back(*exchange);
    }
    changed_.notify_all();
  }
}

p2p::Result<p2p::PeerId> OurNode::connect(const std::string& address) {
  return run_blocking(pool_, built_.host->connect(*p2p::Multiaddr::from_text(address)));
}

std::expected<gossipsub::MessageId, gossipsub::Error> OurNode::publish(const std::string& text) {
  std::optional<std::expected<gossipsub::MessageId, gossipsub::Error>> published;
  run_blocking(pool_, built_.host->invoke([&] {
    published = built_.behaviour.gossipsub->publish(std::string(node::kValidatorsTopic),
                                                    p2p::Bytes(text.begin(), text.end()));
  }));
  return *published;
}

bool OurNode::wait_mesh(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    std::size_t size = 0;
    run_blocking(pool_, built_.host->invoke([&] {
      size = built_.behaviour.gossipsub->mesh_peers(std::string(node::kValidatorsTopic)).size();
    }));
    if (size >= count) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(kMeshPoll);
  }
}

std::vector<std::string> OurNode::wait_data(const std::vector<std::string>& texts) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kWait, [&] {
    return std::ranges::all_of(texts, [&](const std::string& text) {
      return std::ranges::find(delivered_, text) != delivered_.end();
    });
  });
  return delivered_;
}

request_response::RequestId OurNode::send_request(const p2p::PeerId& peer,
                                                  const std::string& json) {
  request_response::RequestId id = 0;
  run_blocking(pool_, built_.host->invoke([&] {
    id = built_.behaviour.request_response->send_request(peer, json);
  }));
  return id;
}

std::optional<request_response::Event> OurNode::next_exchange_event() {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, kWait, [&] { return !exchange_events_.empty(); })) {
    return std::nullopt;
  }
  auto event = std::move(exchange_events_.front());
  exchange_events_.pop_front();
  return event;
}

bool OurNode::reply(request_response::ReplyChannel channel, std::string json) {
  bool sent = false;
  run_blocking(pool_, built_.host->invoke([&] { sent = channel.send(std::move(json)); }));
  return sent;
}

void OurNode::drop(request_response::ReplyChannel channel) {
  // On the host strand, as every use of a channel.
  run_blocking(pool_, built_.host->invoke([held = std::move(channel)]() mutable {
    [[maybe_unused]] const auto dropped = std::move(held);
  }));
}

}  // namespace interop
