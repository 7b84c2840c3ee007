#pragma once
// One of our nodes for the interop suites: the host of build_host, reached over loopback, with
// a task that records what the behaviour reports. Every wait is
// bounded, so a message that never comes fails the test instead of hanging it.
//
// Threading: the calls block the test's thread; the host runs on the pool.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/node/peer/peer_host.hpp"

namespace interop {

class OurNode {
 public:
  // The node's host, with the node's gossip settings unless others are given.
  explicit OurNode(runtime::ThreadPool& pool, p2p::gossipsub::Config gossip = {});
  ~OurNode();
  OurNode(const OurNode&) = delete;
  OurNode& operator=(const OurNode&) = delete;

  const p2p::PeerId& peer() const { return built_.local_peer; }
  // Its loopback address, with the /p2p suffix.
  const std::string& address() const { return address_; }

  p2p::Result<p2p::PeerId> connect(const std::string& address);

  std::expected<p2p::gossipsub::MessageId, p2p::gossipsub::Error> publish(const std::string& text);
  // True once the mesh of "Validators" holds `count` peers.
  bool wait_mesh(std::size_t count);
  // Waits until every text of `texts` was delivered; answers every text delivered so far, in
  // the order of delivery.
  std::vector<std::string> wait_data(const std::vector<std::string>& texts);

  p2p::request_response::RequestId send_request(const p2p::PeerId& peer, const std::string& json);
  // The next request-response event, std::nullopt when none comes in time.
  std::optional<p2p::request_response::Event> next_exchange_event();
  bool reply(p2p::request_response::ReplyChannel channel, std::string json);
  // Lets go of the last copy of `channel` unanswered, as the node does with every request.
  void drop(p2p::request_response::ReplyChannel channel);

 private:
  p2p::Awaitable<void> record_events();

  runtime::ThreadPool& pool_;
  node::BuiltHost built_;
  std::string address_;
  runtime::TaskHandle recorder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> delivered_;
  std::deque<p2p::request_response::Event> exchange_events_;
};

}  // namespace interop
