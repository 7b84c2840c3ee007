/*
 * Turns what the host reports into a queue of actions. Calls change the outbound and inbound
 * tables and append to actions_, which poll gives out one at a time in order. Whatever ends an
 * exchange erases its table entry before reporting the end, so a later report for the same id
 * finds nothing and is ignored, and the freed slot can go to a waiting request of that peer.
 * Replies arrive from other threads: a channel posts into the mutex-guarded outbox, which poll
 * empties into the same queue.
 */
#include "platform/p2p/request_response/exchanges.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace p2p::request_response {

// Replies posted by channels from any thread, taken by the exchanges at their next poll.
// std::nullopt marks a channel dropped unanswered.
struct ReplyOutbox {
  using Reply = std::pair<InboundId, std::optional<std::string>>;

  void post(InboundId id, std::optional<std::string> reply) {
    std::function<void()> wake_owner;
    {
      std::lock_guard lock(mutex);
      replies.emplace_back(id, std::move(reply));
      // Copied under the lock but called outside it: the mutex is not recursive, so a waker that
      // polled at once would otherwise deadlock in take.
      wake_owner = wake;
    }
    if (wake_owner) {
      wake_owner();
    }
  }

  // Moves the replies posted since the last take into `taken` (emptied first). The owner polls
  // after every event, so this keeps the two vectors' memory instead of allocating each time.
  void take(std::vector<Reply>& taken) {
    taken.clear();
    std::lock_guard lock(mutex);
    taken.swap(replies);
  }

  std::mutex mutex;
  std::vector<Reply> replies;  // guarded by mutex
  std::function<void()> wake;  // guarded by mutex
};

// Shared by all copies of a channel, so the destructor runs when the last one goes; its post has
// no effect after a send because used is already set. The weak pointer lets a channel outlive the
// exchanges.
struct ReplyChannel::State {
  State(std::weak_ptr<ReplyOutbox> outbox_in, InboundId id_in)
      : outbox(std::move(outbox_in)), id(id_in) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { post(std::nullopt); }

  // False when a copy was used first or the exchanges are gone.
  bool post(std::optional<std::string> reply) {
    if (used.exchange(true)) {
      return false;
    }
    auto box = outbox.lock();
    if (!box) {
      return false;
    }
    box->post(id, std::move(reply));
    return true;
  }

  const std::weak_ptr<ReplyOutbox> outbox;
  const InboundId id;
  std::atomic<bool> used = false;
};

ReplyChannel::ReplyChannel(std::weak_ptr<ReplyOutbox> outbox, InboundId id)
    : state_(std::make_shared<State>(std::move(outbox), id)) {}

bool ReplyChannel::send(std::string json) {
  return state_->post(std::move(json));
}

Exchanges::Exchanges(Config config)
    : config_(std::move(config)), outbox_(std::make_shared<ReplyOutbox>()) {}

void Exchanges::set_reply_waker(std::function<void()> wake) {
  std::lock_guard lock(outbox_->mutex);
  outbox_->wake = std::move(wake);
}

void Exchanges::on_peer_connected(const PeerKey& peer) {
  connected_.insert(peer);
  dialling_.erase(peer);
  start_waiting(peer);
}

void Exchanges::on_peer_disconnected(const PeerKey& peer) {
  // Erased first because fail_outbound refills free slots for connected peers and would open
  // streams for requests about to fail. The ids are collected before failing since each failure
  // erases from the map being walked.
  connected_.erase(peer);
  std::vector<RequestId> outbound;
  for (const auto& [id, request] : outbound_) {
    if (request.peer == peer) {
      outbound.push_back(id);
    }
  }
  for (const RequestId id : outbound) {
    fail_outbound(id, OutboundFailureKind::kConnectionClosed);
  }
  std::vector<InboundId> inbound;
  for (const auto& [id, request] : inbound_) {
    if (request.peer == peer) {
      inbound.push_back(id);
    }
  }
  for (const InboundId id : inbound) {
    fail_inbound(id, InboundFailureKind::kConnectionClosed);
  }
}

void Exchanges::on_dial_failure(const PeerKey& peer) {
  dialling_.erase(peer);
  // With a connection up, requests still unopened are waiting for a stream slot, not for this
  // dial, so they stay.
  if (connected_.contains(peer)) {
    return;
  }
  std::vector<RequestId> waiting;
  for (const auto& [id, request] : outbound_) {
    if (request.peer == peer && !request.open) {
      waiting.push_back(id);
    }
  }
  for (const RequestId id : waiting) {
    fail_outbound(id, OutboundFailureKind::kDialFailure);
  }
}

RequestId Exchanges::send_request(const PeerKey& peer, std::string_view json, Instant now) {
  const RequestId id = next_request_++;
  // The time-out runs from here, so dialling and waiting for a slot count: of 30 s, a request that
  // waits 10 s for its stream has 20 s left.
  const Instant deadline = now + config_.request_timeout;
  outbound_.emplace(id,
                    Outbound{peer, encode_envelope(EnvelopeKind::kRequest, json), deadline, false});
  next_deadline_ = std::min(next_deadline_, deadline);
  if (connected_.contains(peer)) {
    // Only the first request to an unconnected peer asks for a dial; later ones find the peer in
    // dialling_ and wait for on_peer_connected.
    start_waiting(peer);
  } else if (dialling_.insert(peer).second) {
    actions_.emplace_back(DialPeer{peer});
  }
  return id;
}

// Opens waiting requests up to the peer's limit, oldest first, since ids rise and the map is
// ordered by them. With a limit of 100 and 98 streams open, three waiting requests give two
// OpenStream actions and the third stays waiting. A finished exchange must be erased before this
// call, or its slot still counts as taken.
void Exchanges::start_waiting(const PeerKey& peer) {
  std::size_t open = open_streams(peer);
  for (auto& [id, request] : outbound_) {
    if (open >= config_.max_concurrent_streams) {
      return;
    }
    if (request.peer == peer && !request.open) {
      request.open = true;
      ++open;
      actions_.emplace_back(OpenStream{peer, id, request.request});
    }
  }
}

std::size_t Exchanges::open_streams(const PeerKey& peer) const {
  std::size_t open = 0;
  for (const auto& [id, request] : outbound_) {
    if (request.peer == peer && request.open) {
      ++open;
    }
  }
  for (const auto& [id, request] : inbound_) {
    if (request.peer == peer) {
      ++open;
    }
  }
  return open;
}

void Exchanges::on_outbound_read(RequestId id, const std::expected<std::string, Error>& reply) {
  auto request = outbound_.find(id);
  if (request == outbound_.end()) {
    return;
  }
  if (!reply) {
    fail_outbound(id, OutboundFailureKind::kIo);
    return;
  }
  const PeerKey peer = request->second.peer;
  outbound_.erase(request);
  actions_.emplace_back(Event{Response{peer, id, *reply}});
  start_waiting(peer);
}

void Exchanges::on_outbound_unsupported(RequestId id) {
  fail_outbound(id, OutboundFailureKind::kUnsupportedProtocols);
}

void Exchanges::on_outbound_io_error(RequestId id) {
  fail_outbound(id, OutboundFailureKind::kIo);
}

void Exchanges::on_outbound_connection_closed(RequestId id) {
  fail_outbound(id, OutboundFailureKind::kConnectionClosed);
}

std::optional<InboundId> Exchanges::on_inbound_stream(const PeerKey& peer, Instant now) {
  // Streams over the limit are refused, not queued: 60 outbound and 40 inbound already fill a
  // limit of 100.
  if (open_streams(peer) >= config_.max_concurrent_streams) {
    return std::nullopt;
  }
  const InboundId id = next_inbound_++;
  const Instant deadline = now + config_.request_timeout;
  inbound_.emplace(id, Inbound{peer, deadline, false});
  next_deadline_ = std::min(next_deadline_, deadline);
  return id;
}

void Exchanges::on_inbound_read(InboundId id, const std::expected<std::string, Error>& request) {
  auto stream = inbound_.find(id);
  if (stream == inbound_.end()) {
    return;
  }
  if (!request) {
    fail_inbound(id, InboundFailureKind::kIo);
    return;
  }
  actions_.emplace_back(
      Event{InboundRequest{stream->second.peer, id, *request, ReplyChannel(outbox_, id)}});
}

void Exchanges::on_response_written(InboundId id) {
  auto stream = inbound_.find(id);
  if (stream == inbound_.end()) {
    return;
  }
  const PeerKey peer = stream->second.peer;
  inbound_.erase(stream);
  actions_.emplace_back(Event{ResponseSent{peer, id}});
  start_waiting(peer);
}

void Exchanges::on_inbound_io_error(InboundId id) {
  fail_inbound(id, InboundFailureKind::kIo);
}

void Exchanges::on_inbound_connection_closed(InboundId id) {
  fail_inbound(id, InboundFailureKind::kConnectionClosed);
}

void Exchanges::tick(Instant now) {
  // The host ticks at every poll; most find nothing due.
  if (now < next_deadline_) {
    return;
  }
  std::vector<RequestId> late_outbound;
  for (const auto& [id, request] : outbound_) {
    if (request.deadline <= now) {
      late_outbound.push_back(id);
    }
  }
  for (const RequestId id : late_outbound) {
    fail_outbound(id, OutboundFailureKind::kTimeout);
  }
  std::vector<InboundId> late_inbound;
  for (const auto& [id, request] : inbound_) {
    // Once a reply is queued for writing the deadline no longer applies; the entry then ends by a
    // report from the host.
    if (request.deadline <= now && !request.replied) {
      late_inbound.push_back(id);
    }
  }
  for (const InboundId id : late_inbound) {
    fail_inbound(id, InboundFailureKind::kTimeout);
  }
  // Rebuilt from what remains, because an ended exchange may have held the earliest deadline; with
  // none left it stays at the maximum and later ticks return at once.
  next_deadline_ = Instant::max();
  for (const auto& [id, request] : outbound_) {
    next_deadline_ = std::min(next_deadline_, request.deadline);
  }
  for (const auto& [id, request] : inbound_) {
    if (!request.replied) {
      next_deadline_ = std::min(next_deadline_, request.deadline);
    }
  }
}

void Exchanges::fail_outbound(RequestId id, OutboundFailureKind kind) {
  auto request = outbound_.find(id);
  if (request == outbound_.end()) {
    return;
  }
  const PeerKey peer = request->second.peer;
  const bool open = request->second.open;
  outbound_.erase(request);
  // Other failures start from a report by the host, but a time-out is found here, so the host must
  // be told to reset the stream. A request still waiting has none.
  if (open && kind == OutboundFailureKind::kTimeout) {
    actions_.emplace_back(ResetOutbound{id});
  }
  actions_.emplace_back(Event{OutboundFailure{peer, id, kind}});
  if (connected_.contains(peer)) {
    start_waiting(peer);
  }
}

void Exchanges::fail_inbound(InboundId id, InboundFailureKind kind) {
  auto stream = inbound_.find(id);
  if (stream == inbound_.end()) {
    return;
  }
  const PeerKey peer = stream->second.peer;
  inbound_.erase(stream);
  // With the connection gone there is no stream left to reset.
  if (kind != InboundFailureKind::kConnectionClosed) {
    actions_.emplace_back(ResetInbound{id});
  }
  actions_.emplace_back(Event{InboundFailure{peer, id, kind}});
  if (connected_.contains(peer)) {
    start_waiting(peer);
  }
}

void Exchanges::take_replies() {
  outbox_->take(taken_replies_);
  for (auto& [id, reply] : taken_replies_) {
    auto stream = inbound_.find(id);
    // The exchange may have timed out while its reply sat in the outbox; ids count upwards, so the
    // late reply finds no entry and is dropped.
    if (stream == inbound_.end() || stream->second.replied) {
      continue;
    }
    if (!reply) {
      fail_inbound(id, InboundFailureKind::kResponseOmission);
      continue;
    }
    stream->second.replied = true;
    actions_.emplace_back(WriteResponse{id, encode_envelope(EnvelopeKind::kResponse, *reply)});
  }
}

std::optional<Action> Exchanges::poll() {
  // Gathered first, so a reply posted before this call joins the queue behind earlier actions.
  // Each call gives one action, so the owner repeats it until std::nullopt.
  take_replies();
  if (actions_.empty()) {
    return std::nullopt;
  }
  Action next = std::move(actions_.front());
  actions_.pop_front();
  return next;
}

}  // namespace p2p::request_response
