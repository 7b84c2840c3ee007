/*
 * Turns connections, decoded RPCs, publishes and clock ticks into a queue of actions for the
 * caller to carry out. An incoming message that passes the duplicate and signature checks is
 * cached, reported and forwarded. Joined topics have an entry in mesh_, while topics only
 * published to use fanout_; the heartbeat repairs both, then gossips cached ids to peers outside
 * them. Apart from the greeting in on_peer_connected, control entries collect per peer in
 * pending_control_, so a call that adds some has to run flush_control before it ends.
 */
#include "platform/p2p/gossipsub/router.hpp"

#include <algorithm>
#include <utility>

namespace p2p::gossipsub {
namespace {

// Uses shifts, so the result does not depend on the host's byte order: 258 gives six zero bytes,
// then 1, then 2.
Bytes big_endian(std::uint64_t value) {
  Bytes out(8);
  for (std::size_t i = 0; i < 8; ++i) {
    out[7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return out;
}

// Equals the width big_endian produces, so the sequence numbers publish writes meet the strict
// rule in is_valid.
constexpr std::size_t kSeqnoLength = 8;

}  // namespace

// Members are initialised in declaration order, and this relies on it: config_ is filled before
// the schedule and the caches read it (the parameter has been moved from by then), and rng_ is
// seeded before it supplies the first sequence number. Configured explicit peers are not dialled
// here; the heartbeat does that.
Router::Router(Config config, Author author, SignatureCheck check, std::uint64_t seed, Instant now)
    : config_(std::move(config)),
      author_(std::move(author)),
      check_(std::move(check)),
      rng_(seed),
      next_seqno_(rng_()),
      next_heartbeat_(now + config_.heartbeat_initial_delay),
      explicit_peers_(config_.explicit_peers.begin(), config_.explicit_peers.end()),
      message_cache_(config_.history_gossip, config_.history_length),
      seen_(config_.duplicate_cache_time) {}

void Router::on_peer_connected(const PeerKey& peer) {
  // Leaves an existing entry untouched, so a known peer's topics and heartbeat counters survive a
  // repeated call.
  peers_.try_emplace(peer);
  if (topics_.empty()) {
    return;
  }
  Rpc hello;
  for (const auto& topic : topics_) {
    hello.subscriptions.push_back({true, topic});
  }
  // These GRAFTs bypass pending_control_ so that they travel in the same RPC as the subscriptions.
  ControlMessage grafts;
  for (const auto& [topic, mesh] : mesh_) {
    if (mesh.contains(peer)) {
      grafts.graft.push_back({topic});
    }
  }
  if (!grafts.empty()) {
    hello.control = std::move(grafts);
  }
  send(peer, std::move(hello));
}

// Back-off entries stay, so a peer cannot shorten its wait by reconnecting. Control entries still
// pending for it are dropped, and no Unsubscribed events are queued for its topics.
void Router::on_peer_disconnected(const PeerKey& peer) {
  peers_.erase(peer);
  pending_control_.erase(peer);
  for (auto& [topic, mesh] : mesh_) {
    mesh.erase(peer);
  }
  for (auto& [topic, fanout] : fanout_) {
    fanout.erase(peer);
  }
}

void Router::on_rpc(const PeerKey& peer, const Rpc& rpc, Instant now) {
  // The handlers index peers_ with operator[], which would create an entry for an unknown peer.
  if (!peers_.contains(peer)) {
    return;
  }
  for (const auto& sub : rpc.subscriptions) {
    handle_subscription(peer, sub);
  }
  for (const auto& message : rpc.publish) {
    handle_message(peer, message, now);
  }
  if (rpc.control) {
    handle_control(peer, *rpc.control, now);
  }
}

void Router::handle_subscription(const PeerKey& peer, const SubOpts& sub) {
  PeerState& state = peers_[peer];
  if (sub.subscribe) {
    if (state.topics.size() >= config_.max_subscriptions_per_peer) {
      return;  // over the peer's allowance: a new topic is ignored, one it has changes nothing
    }
    if (state.topics.insert(sub.topic).second) {
      actions_.emplace_back(Event{Subscribed{peer, sub.topic}});
    }
    return;
  }
  if (state.topics.erase(sub.topic) == 0) {
    return;
  }
  // The peer leaves the mesh without a PRUNE and without a new back-off, so this alone does not
  // delay grafting it after it subscribes again.
  if (auto mesh = mesh_.find(sub.topic); mesh != mesh_.end()) {
    mesh->second.erase(peer);
  }
  if (auto fanout = fanout_.find(sub.topic); fanout != fanout_.end()) {
    fanout->second.erase(peer);
  }
  actions_.emplace_back(Event{Unsubscribed{peer, sub.topic}});
}

// Unsigned messages pass only in permissive mode, and then only without a key. Signed ones need an
// author, and in strict mode a sequence number of the right length, before the signature itself is
// checked.
bool Router::is_valid(const Message& message) const {
  if (!message.signature) {
    return config_.validation_mode == ValidationMode::kPermissive && !message.key;
  }
  if (!message.from) {
    return false;
  }
  if (config_.validation_mode == ValidationMode::kStrict &&
      (!message.seqno || message.seqno->size() != kSeqnoLength)) {
    return false;
  }
  return check_(message, signing_payload(message));
}

void Router::handle_message(const PeerKey& peer, const Message& message, Instant now) {
  if (!topics_.contains(message.topic)) {
    return;
  }
  // Further copies of a message come from every peer of the mesh; the kept one gives their id.
  const MessageId* kept = message_cache_.id_of(message);
  // The id is copied because kept comes from the cache, which put changes below.
  const MessageId id = kept != nullptr ? *kept : config_.message_id_fn(message);
  // An invalid message is not remembered: since ids derive from the data, remembering a forgery
  // would let its sender suppress the genuine message with the same data.
  if (seen_.contains(id, now) || message.from == author_.peer_id || !is_valid(message)) {
    return;
  }
  seen_.insert(id, now);
  message_cache_.put(id, message);
  const bool urgent = config_.urgent && config_.urgent(message);
  actions_.emplace_back(Event{MessageReceived{peer, message.from, id, message.topic,
                                              message.data.value_or(Bytes{}), urgent}});
  forward(message, peer);
}

// Works on a copy of the mesh, so the erasures below leave mesh_ alone. Explicit peers are added
// separately because grafting skips them, and the set removes any overlap. Neither the peer that
// delivered the message nor its author is sent it again.
void Router::forward(const Message& message, const PeerKey& from) {
  PeerSet targets;
  if (auto mesh = mesh_.find(message.topic); mesh != mesh_.end()) {
    targets = mesh->second;
  }
  for (const auto& peer : explicit_peers_) {
    auto state = peers_.find(peer);
    if (state != peers_.end() && state->second.topics.contains(message.topic)) {
      targets.insert(peer);
    }
  }
  targets.erase(from);
  if (message.from) {
    targets.erase(*message.from);
  }
  for (const auto& peer : targets) {
    send_message(peer, message);
  }
}

void Router::handle_control(const PeerKey& peer, const ControlMessage& control, Instant now) {
  PeerState& state = peers_[peer];
  std::set<MessageId, BytesLess> wanted;
  for (const auto& ihave : control.ihave) {
    // The counter rises before the topic is checked, so entries for topics not joined use up the
    // allowance too. With a limit of 10, the eleventh entry since the last heartbeat is skipped.
    if (++state.ihave_entries > config_.max_ihave_messages || !topics_.contains(ihave.topic)) {
      continue;
    }
    for (const auto& id : ihave.message_ids) {
      // ids_asked adds up across RPCs until the heartbeat resets it. An id offered twice in this
      // RPC is requested and counted once, because wanted is a set.
      if (state.ids_asked >= config_.max_ihave_length) {
        break;
      }
      if (!seen_.contains(id, now) && wanted.insert(id).second) {
        ++state.ids_asked;
      }
    }
  }
  if (!wanted.empty()) {
    pending_control(peer).iwant.push_back({{wanted.begin(), wanted.end()}});
  }

  for (const auto& iwant : control.iwant) {
    for (const auto& id : iwant.message_ids) {
      if (const Message* message = message_cache_.fetch(id, peer, config_.gossip_retransmission)) {
        send_message(peer, *message);
      }
    }
  }

  // GRAFT and PRUNE for a topic not joined are ignored: a peer may name any number of them, and
  // nothing about them is worth remembering (every joined topic has a mesh entry).
  for (const auto& graft : control.graft) {
    auto mesh = mesh_.find(graft.topic);
    if (mesh == mesh_.end() || mesh->second.contains(peer)) {
      continue;
    }
    // The refusal is answered with a PRUNE so that the peer learns it is not in our mesh. The
    // back-off is also renewed from now, so a peer that keeps grafting too early keeps extending
    // its own wait.
    if (is_explicit(peer) || backed_off(graft.topic, peer, now)) {
      pending_control(peer).prune.push_back(
          {graft.topic, {}, static_cast<std::uint64_t>(config_.prune_backoff.count())});
      back_off(graft.topic, peer, now + config_.prune_backoff);
      continue;
    }
    // Accepted whatever the size of the mesh; the heartbeat trims it once it exceeds mesh_n_high.
    mesh->second.insert(peer);
  }

  for (const auto& prune : control.prune) {
    auto mesh = mesh_.find(prune.topic);
    if (mesh == mesh_.end()) {
      continue;
    }
    mesh->second.erase(peer);
    // The cap is applied before the signed conversion, so a huge value cannot overflow: 100000
    // becomes 86400 seconds. A value of 0 ends at now, which backed_off counts as over, and a
    // missing one falls back to our own setting.
    const auto backoff = prune.backoff ? std::chrono::seconds(static_cast<std::int64_t>(
                                             std::min<std::uint64_t>(*prune.backoff, 86400)))
                                       : config_.prune_backoff;
    back_off(prune.topic, peer, now + backoff);
  }
  flush_control();
}

bool Router::subscribe(const std::string& topic, Instant now) {
  if (!topics_.insert(topic).second) {
    return false;
  }
  PeerSet mesh;
  // Peers that already receive our publishes become the first mesh members, unless backed off. The
  // fanout entry is then removed, so a joined topic is not held in both maps.
  if (auto fanout = fanout_.find(topic); fanout != fanout_.end()) {
    for (const auto& peer : fanout->second) {
      if (mesh.size() < config_.mesh_n && !backed_off(topic, peer, now)) {
        mesh.insert(peer);
      }
    }
    fanout_.erase(fanout);
    fanout_last_publish_.erase(topic);
  }
  // The loop above stops at mesh_n members, so this unsigned subtraction cannot wrap.
  for (const auto& peer : pick_peers(topic, config_.mesh_n - mesh.size(), [&](const PeerKey& p) {
         return !mesh.contains(p) && !is_explicit(p) && !backed_off(topic, p, now);
       })) {
    mesh.insert(peer);
  }
  // Queued before the GRAFTs, which wait for flush_control, so peers hear of the subscription
  // first.
  for (const auto& peer : peers_) {
    send(peer.first, Rpc{{{true, topic}}, {}, std::nullopt});
  }
  for (const auto& peer : mesh) {
    pending_control(peer).graft.push_back({topic});
  }
  // Stored even when empty: handle_control and the heartbeat work from the entries of mesh_, so
  // without one the topic could not gain members later.
  mesh_[topic] = std::move(mesh);
  flush_control();
  return true;
}

bool Router::unsubscribe(const std::string& topic, Instant now) {
  if (topics_.erase(topic) == 0) {
    return false;
  }
  if (auto mesh = mesh_.find(topic); mesh != mesh_.end()) {
    for (const auto& peer : mesh->second) {
      pending_control(peer).prune.push_back(
          {topic, {}, static_cast<std::uint64_t>(config_.unsubscribe_backoff.count())});
      // Recorded on our side as well, so that joining again soon does not graft peers we have just
      // told to wait.
      back_off(topic, peer, now + config_.unsubscribe_backoff);
    }
    mesh_.erase(mesh);
  }
  for (const auto& peer : peers_) {
    send(peer.first, Rpc{{{false, topic}}, {}, std::nullopt});
  }
  flush_control();
  return true;
}

std::expected<MessageId, Error> Router::publish(const std::string& topic, Bytes data, Instant now) {
  Message message{author_.peer_id, std::move(data), big_endian(next_seqno_),
                  topic,           std::nullopt,    author_.public_key};
  // Signing comes before measuring because the signature counts towards the frame size. The
  // message is measured alone in an RPC, as send_message sends it.
  message.signature = author_.sign(signing_payload(message));
  if (framed_size(Rpc{{}, {message}, std::nullopt}) > config_.max_transmit_size) {
    return std::unexpected(Error{ErrorKind::kTooLarge, std::string(errors::kMessageTooLarge)});
  }
  const MessageId id = config_.message_id_fn(message);
  if (seen_.contains(id, now)) {
    return std::unexpected(Error{ErrorKind::kDuplicate, std::string(errors::kDuplicateMessage)});
  }

  PeerSet targets;
  // With flood publishing this gathers all connected subscribers of the topic; otherwise only the
  // explicit ones, which the picks for mesh and fanout pass over.
  for (const auto& [peer, state] : peers_) {
    if (state.topics.contains(topic) && (config_.flood_publish || is_explicit(peer))) {
      targets.insert(peer);
    }
  }
  if (!config_.flood_publish) {
    if (topics_.contains(topic)) {
      targets.insert(mesh_[topic].begin(), mesh_[topic].end());
    } else {
      // A fanout that has members is reused, so successive publishes go to the same peers. Each
      // publish that gets here restarts the fanout_ttl period, even when no peer is found.
      auto& fanout = fanout_[topic];
      if (fanout.empty()) {
        for (const auto& peer :
             pick_peers(topic, config_.mesh_n, [&](const PeerKey& p) { return !is_explicit(p); })) {
          fanout.insert(peer);
        }
      }
      targets.insert(fanout.begin(), fanout.end());
      fanout_last_publish_[topic] = now;
    }
  }
  if (targets.empty()) {
    return std::unexpected(Error{ErrorKind::kNoPeers, std::string(errors::kNoPeersForTopic)});
  }

  // The sequence number and both caches change only after the last error return, so a failed
  // publish leaves its number for the next attempt. Marking the id as seen also keeps
  // handle_control from requesting our own message when a peer offers it.
  ++next_seqno_;
  seen_.insert(id, now);
  message_cache_.put(id, message);
  for (const auto& peer : targets) {
    send_message(peer, message);
  }
  return id;
}

void Router::add_explicit_peer(const PeerKey& peer) {
  if (!explicit_peers_.insert(peer).second) {
    return;
  }
  for (auto& [topic, mesh] : mesh_) {
    if (mesh.erase(peer) > 0) {
      // Names no back-off and records none; a receiver running this same code applies its own
      // prune_backoff.
      pending_control(peer).prune.push_back({topic, {}, std::nullopt});
    }
  }
  if (!peers_.contains(peer)) {
    actions_.emplace_back(DialPeer{peer});
  }
  flush_control();
}

void Router::tick(Instant now) {
  if (now < next_heartbeat_) {
    return;
  }
  heartbeat(now);
  next_heartbeat_ += config_.heartbeat_interval;
  if (next_heartbeat_ <= now) {
    next_heartbeat_ = now + config_.heartbeat_interval;
  }
}

// The order matters: expired back-offs go before the meshes look for peers, and meshes and fanouts
// are settled before gossip, which excludes their members. The cache shifts last, after its ids
// have been gossiped.
void Router::heartbeat(Instant now) {
  ++heartbeats_;
  for (auto& [peer, state] : peers_) {
    state.ihave_entries = 0;
    state.ids_asked = 0;
  }
  for (auto& [topic, peers] : backoff_) {
    std::erase_if(peers, [&](const auto& entry) { return entry.second <= now; });
  }
  std::erase_if(backoff_, [](const auto& entry) { return entry.second.empty(); });

  for (auto& [topic, mesh] : mesh_) {
    maintain_mesh(topic, mesh, now);
  }
  maintain_fanout(now);
  for (const auto& [topic, mesh] : mesh_) {
    emit_gossip(topic, mesh);
  }
  for (const auto& [topic, fanout] : fanout_) {
    emit_gossip(topic, fanout);
  }
  if (heartbeats_ % config_.explicit_peer_ticks == 0) {
    for (const auto& peer : explicit_peers_) {
      if (!peers_.contains(peer)) {
        actions_.emplace_back(DialPeer{peer});
      }
    }
  }
  flush_control();
  message_cache_.shift();
}

// The gap between the two bounds avoids constant grafting and pruning. With mesh_n 6, low 5 and
// high 12, a mesh of 4 gains up to two peers, one of 13 loses seven at random, and sizes from 5 to
// 12 are left alone.
void Router::maintain_mesh(const std::string& topic, PeerSet& mesh, Instant now) {
  if (mesh.size() < config_.mesh_n_low) {
    for (const auto& peer : pick_peers(topic, config_.mesh_n - mesh.size(), [&](const PeerKey& p) {
           return !mesh.contains(p) && !is_explicit(p) && !backed_off(topic, p, now);
         })) {
      mesh.insert(peer);
      pending_control(peer).graft.push_back({topic});
    }
  }
  if (mesh.size() > config_.mesh_n_high) {
    std::vector<PeerKey> members(mesh.begin(), mesh.end());
    std::shuffle(members.begin(), members.end(), rng_);
    for (std::size_t i = config_.mesh_n; i < members.size(); ++i) {
      mesh.erase(members[i]);
      pending_control(members[i])
          .prune.push_back({topic, {}, static_cast<std::uint64_t>(config_.prune_backoff.count())});
      back_off(topic, members[i], now + config_.prune_backoff);
    }
  }
}

void Router::maintain_fanout(Instant now) {
  for (auto it = fanout_last_publish_.begin(); it != fanout_last_publish_.end();) {
    if (now - it->second >= config_.fanout_ttl) {
      fanout_.erase(it->first);
      it = fanout_last_publish_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [topic, fanout] : fanout_) {
    // Refilling does not touch the last publish time, so the fanout of an idle topic still
    // expires.
    if (fanout.size() >= config_.mesh_n) {
      continue;
    }
    for (const auto& peer :
         pick_peers(topic, config_.mesh_n - fanout.size(),
                    [&](const PeerKey& p) { return !fanout.contains(p) && !is_explicit(p); })) {
      fanout.insert(peer);
    }
  }
}

void Router::emit_gossip(const std::string& topic, const PeerSet& exclude) {
  std::vector<MessageId> ids = message_cache_.gossip_ids(topic);
  if (ids.empty()) {
    return;
  }
  // Shuffling before the cut lets successive heartbeats advertise different parts of a long list;
  // within one call the chosen peers all get the same ids.
  if (ids.size() > config_.max_ihave_length) {
    std::shuffle(ids.begin(), ids.end(), rng_);
    ids.resize(config_.max_ihave_length);
  }
  const auto accept = [&](const PeerKey& p) { return !exclude.contains(p) && !is_explicit(p); };
  std::vector<PeerKey> candidates = pick_peers(topic, peers_.size(), accept);
  // The larger of the two targets wins, limited by the candidates there are. With factor 0.25 and
  // gossip_lazy 6, 40 candidates give 10 peers, while 12 give 3 by factor and so 6.
  const auto by_factor =
      static_cast<std::size_t>(config_.gossip_factor * static_cast<double>(candidates.size()));
  candidates.resize(std::min(candidates.size(), std::max(config_.gossip_lazy, by_factor)));
  for (const auto& peer : candidates) {
    pending_control(peer).ihave.push_back({topic, ids});
  }
}

// Whatever a peer has gathered goes out as one RPC. Entries for peers not connected are discarded,
// not kept for a later connection.
void Router::flush_control() {
  for (auto& [peer, control] : pending_control_) {
    if (!control.empty() && peers_.contains(peer)) {
      send(peer, Rpc{{}, {}, std::move(control)});
    }
  }
  pending_control_.clear();
}

// Shuffling before the cut makes the choice random. The result holds copies and accept is no
// longer called after the return, so callers may insert into the set their predicate reads while
// looping over it.
std::vector<PeerKey> Router::pick_peers(const std::string& topic, std::size_t count,
                                        const std::function<bool(const PeerKey&)>& accept) {
  std::vector<PeerKey> chosen;
  for (const auto& [peer, state] : peers_) {
    if (state.topics.contains(topic) && accept(peer)) {
      chosen.push_back(peer);
    }
  }
  std::shuffle(chosen.begin(), chosen.end(), rng_);
  if (chosen.size() > count) {
    chosen.resize(count);
  }
  return chosen;
}

// A back-off ending exactly at now is over, matching the heartbeat, which erases such entries.
bool Router::backed_off(const std::string& topic, const PeerKey& peer, Instant now) const {
  auto peers = backoff_.find(topic);
  if (peers == backoff_.end()) {
    return false;
  }
  auto entry = peers->second.find(peer);
  return entry != peers->second.end() && entry->second > now;
}

// Only lengthens a wait: with an entry ending at 60, a PRUNE that would end at 10 changes nothing.
void Router::back_off(const std::string& topic, const PeerKey& peer, Instant until) {
  auto [entry, inserted] = backoff_[topic].try_emplace(peer, until);
  if (!inserted && entry->second < until) {
    entry->second = until;
  }
}

void Router::send(const PeerKey& peer, Rpc rpc) {
  actions_.emplace_back(SendRpc{peer, std::move(rpc)});
}

void Router::send_message(const PeerKey& peer, const Message& message) {
  send(peer, Rpc{{}, {message}, std::nullopt});
}

// Actions leave in the order they were queued, which keeps a subscription ahead of the GRAFTs that
// follow it.
std::optional<Action> Router::poll() {
  if (actions_.empty()) {
    return std::nullopt;
  }
  Action next = std::move(actions_.front());
  actions_.pop_front();
  return next;
}

// Returns a copy; a topic not joined looks the same as a joined one with an empty mesh.
PeerSet Router::mesh_peers(const std::string& topic) const {
  auto mesh = mesh_.find(topic);
  return mesh == mesh_.end() ? PeerSet{} : mesh->second;
}

PeerSet Router::fanout_peers(const std::string& topic) const {
  auto fanout = fanout_.find(topic);
  return fanout == fanout_.end() ? PeerSet{} : fanout->second;
}

std::set<std::string> Router::peer_topics(const PeerKey& peer) const {
  auto state = peers_.find(peer);
  return state == peers_.end() ? std::set<std::string>{} : state->second.topics;
}

}  // namespace p2p::gossipsub
