/*
 * Turns connection events, peer requests and gossip into answers, events and lists of requests for
 * the caller to send, working purely on in-memory state. Blocks enter the chain after construction
 * through one path: refusal checks a candidate against the newest block and the ledger, then
 * append extends both together. Validators are tracked separately from connections, so a validator
 * can be known without being connected here, or be marked as departed and still be remembered.
 * Blocks that cannot be taken yet wait in one of two buffers, emptied by an announcement of their
 * producer or by catch_up. Nothing here locks, so calls have to be serialized by the owner, and
 * only the first-node claim is shared with other relays.
 */
#include "tools/devnet/relay_state.hpp"

#include <algorithm>

#include "src/chain/block_validation.hpp"
#include "src/chain/validator_registration.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/json_writer.hpp"
#include "src/records/message_json.hpp"
#include "src/records/value_forms_json.hpp"

namespace devnet {

namespace {

constexpr std::string_view kNotNext = "not the next block number";
constexpr std::string_view kHeld = "held until the relay has caught up";
constexpr std::string_view kUnannounced = "held until its validator is announced";
// Sent to the asking peer as well as written to the event, so changing this text changes what
// nodes receive.
constexpr std::string_view kDuplicateIp = "duplicate ip!";
constexpr std::string_view kAccepted = "ok";

std::string json_string(std::string_view text) {
  std::string out;
  records::write_json_string(out, text);
  return out;
}

Event event_of(EventKind kind, const p2p::PeerId& peer, std::string detail = {}) {
  return Event{kind, {}, peer.to_text(), std::move(detail), {}, 0};
}

}  // namespace

std::string gossip_tag(const records::GossipMessage& message) {
  // Indexed by the position of the alternative in the message variant, so the order here has to
  // follow the variant's. An index past the table makes at() throw instead of reading out of
  // bounds.
  static constexpr std::array<std::string_view, 6> kTags = {
      "BlockMessage", "Transaction", "Outnode", "SyncMessage", "ValidatorReq", "RelaySync"};
  return std::string(kTags.at(message.value.index()));
}

RelayState::RelayState(records::WalletAddress wallet, std::vector<records::Block> chain,
                       std::size_t reply_limit, std::shared_ptr<FirstNode> first_node)
    : wallet_(wallet),
      chain_(std::move(chain)),
      reply_limit_(reply_limit),
      first_node_(std::move(first_node)) {
  // Replays the given blocks so that the ledger matches the chain from the start. They are taken
  // as they are, without going through refusal.
  for (const records::Block& block : chain_) ledger_.apply(block);
}

std::vector<records::Block> handshake_blocks(const records::Handshake& reply,
                                             std::span<const records::Block> chain,
                                             std::size_t reply_limit) {
  // Encodes the reply without blocks to learn how many bytes the other fields take. With a limit
  // of 1000 and 300 bytes of other fields, 700 are left for blocks. The comparison before the
  // subtraction keeps the unsigned result from wrapping when the fields alone exceed the limit.
  records::Handshake frame = reply;
  frame.blocks.clear();
  const std::size_t others = records::encode_handshake(frame).size();
  const std::size_t budget = reply_limit > others ? reply_limit - others : 0;
  auto first = chain.end();
  std::size_t used = 0;
  // Walks back from the newest block, so the result is an unbroken tail of the chain in its
  // original order. With a budget of 700 and blocks of 300 bytes, the sums are 300, 601 and 902,
  // so the newest two are sent. The result is empty when even the newest block does not fit.
  while (first != chain.begin()) {
    std::string text;
    records::encode_block(text, *(first - 1));
    used += text.size() + (used == 0 ? 0 : 1);  // and the comma before the next block
    if (used > budget) {
      break;
    }
    --first;
  }
  return {first, chain.end()};
}

// A peer may hold several connections at once; true is returned only when the count reaches one.
// The ip is that of the latest connection.
bool RelayState::on_connected(const p2p::PeerId& peer, const std::string& ip) {
  auto& entry = connected_[peer];
  entry.ip = ip;
  return ++entry.connections == 1;
}

// The peer counts as gone only when its last connection closes; earlier closes and unknown peers
// return false with nothing to send.
std::pair<bool, std::vector<OutgoingRequest>> RelayState::on_disconnected(const p2p::PeerId& peer) {
  auto entry = connected_.find(peer);
  if (entry == connected_.end() || --entry->second.connections > 0) {
    return {false, {}};
  }
  connected_.erase(entry);
  release_first(peer);
  std::vector<OutgoingRequest> departures;
  // Only a validator that announced itself here first hand is marked as departed and reported to
  // the connected relays. One learned through another relay keeps its entry unchanged.
  if (auto known = validators_.find(peer); known != validators_.end() && known->second.served) {
    known->second.departed = true;
    const auto json =
        records::encode_node_request(records::NodeRequest{records::Outnode{peer, false}});
    for (const auto& [other, connection] : connected_) {
      if (is_relay(other)) {
        departures.push_back({other, json});
      }
    }
  }
  return {true, std::move(departures)};
}

// Drops the connections without marking validators as departed or telling other relays. Served
// validators still stop counting as present, since that needs a connection.
void RelayState::forget_connections() {
  connected_.clear();
  if (granted_first_) {
    release_first(*granted_first_);
  }
}

void RelayState::release_first(const p2p::PeerId& peer) {
  // An empty grant compares unequal to any peer, so this does nothing for a peer that holds no
  // claim. The argument may refer to the value inside granted_first_ itself, as it does from
  // forget_connections, so it has to be used before the reset.
  if (granted_first_ == peer) {
    first_node_->release(peer);
    granted_first_.reset();
  }
}

// Departed validators are returned too.
std::optional<records::Validator> RelayState::validator(const p2p::PeerId& peer) const {
  if (auto known = validators_.find(peer); known != validators_.end()) {
    return known->second.record;
  }
  return std::nullopt;
}

RelaySnapshot RelayState::snapshot() const {
  RelaySnapshot now{chain_, {}, {}};
  for (const auto& [peer, known] : validators_) {
    if (known.departed) {
      now.outnodes.push_back(peer);
    } else {
      now.validators.push_back(known.record);
    }
  }
  return now;
}

// A validator served here needs a live connection to count. One learned elsewhere cannot be
// checked that way and counts until its departure is reported.
bool RelayState::present(const Known& known) const {
  if (known.departed) {
    return false;
  }
  return !known.served || connected_.contains(known.record.peerid);
}

RequestOutcome RelayState::on_request(const p2p::PeerId& from, const records::NodeRequest& request,
                                      const RelayOptions& options, const std::string& now) {
  if (std::holds_alternative<records::HandshakeRequest>(request.value)) {
    return answer_handshake(from, options);
  }
  if (const auto* announcement = std::get_if<records::VSync>(&request.value)) {
    return register_validator(from, *announcement, now);
  }
  if (const auto* asked = std::get_if<records::ValidatorRequest>(&request.value)) {
    // A text that is not a peer id and an id nobody announced get the same answer: no validator,
    // with "ok".
    std::optional<records::Validator> known;
    if (auto peer = p2p::PeerId::from_text(asked->text)) {
      known = validator(*peer);
    }
    Event event = event_of(EventKind::kValidatorAnswered, from, asked->text);
    event.number = known ? 1 : 0;
    return {records::encode_validator_res({known, std::string(kAccepted)}), {}, false, event};
  }
  // A departure is accepted as a request only from a relay. From another peer it falls through to
  // the empty outcome below.
  if (const auto* departed = std::get_if<records::Outnode>(&request.value);
      departed != nullptr && is_relay(from)) {
    if (auto known = validators_.find(departed->peerid); known != validators_.end()) {
      known->second.departed = true;
    }
    return {json_string(kAccepted), {}, false, std::nullopt};
  }
  return {};
}

RequestOutcome RelayState::answer_handshake(const p2p::PeerId& from, const RelayOptions& options) {
  auto& asking = connected_[from];
  bool duplicate = options.handshake == HandshakeMode::kDuplicateIp;
  if (options.detect_duplicate_ip) {
    // Only peers that got past this check hold their ip; a mere connection does not block others.
    // The peer itself is skipped, so it can ask again.
    for (const auto& [peer, entry] : connected_) {
      duplicate = duplicate || (peer != from && entry.handshaken && entry.ip == asking.ip);
    }
  }
  if (duplicate) {
    return {json_string(kDuplicateIp),
            {},
            false,
            event_of(EventKind::kHandshakeAnswered, from, std::string(kDuplicateIp))};
  }
  // Set before the status is known, so a node answered with "error" also keeps its ip taken until
  // its last connection closes.
  asking.handshaken = true;

  records::Handshake reply;
  reply.wallet = records::wallet_address_text(wallet_);
  bool others_present = false;
  for (const auto& [peer, known] : validators_) {
    others_present = others_present || (peer != from && present(known));
  }
  // The first node of a network makes block 1: only when there is no chain and nobody else who
  // could be making it, and only one of the nodes that ask at once. The one told so, here or by
  // another relay, is present before it has announced itself. Until a block 1 is here there is
  // nothing to sync from, so the others are refused and ask again when they start over.
  bool failed = options.handshake == HandshakeMode::kError;
  bool first = false;
  // Claiming changes state shared between relays, so it is tried only when this relay could really
  // grant it. If nodes A and B both ask on an empty chain, A gets the claim, "ok" and is_alone
  // true; B's claim fails, which gives is_alone false and "error".
  if (chain_.empty() && !others_present && !failed) {
    first = first_node_->claim(from);
    others_present = !first;
  } else {
    others_present = others_present || first_node_->held_by_other(from);
  }
  failed = failed || (chain_.empty() && !first);
  if (first) {
    // Remembered so that the claim can be released when this peer disconnects.
    granted_first_ = from;
  }
  reply.first_node = first ? records::YesNo::kYes : records::YesNo::kNo;
  reply.is_alone = !others_present;
  reply.status = failed ? "error" : "ok";
  // Filled last, because the room for blocks is measured from the other fields as they will be
  // sent.
  reply.blocks = handshake_blocks(reply, chain_, reply_limit_);
  return {records::encode_handshake(reply),
          {},
          !failed,
          event_of(EventKind::kHandshakeAnswered, from, reply.status)};
}

RequestOutcome RelayState::register_validator(const p2p::PeerId& from, records::VSync announcement,
                                              const std::string& now) {
  const bool from_relay = is_relay(from);
  if (announcement.ip.empty()) {
    // The connection's ip is used only when the sender is not a relay; otherwise it would be the
    // relay's address rather than the validator's.
    if (auto peer = connected_.find(from); peer != connected_.end() && !from_relay) {
      announcement.ip = peer->second.ip;
    }
  }
  if (announcement.join_date.empty()) {
    announcement.join_date = now;
  }
  const p2p::PeerId announced = announcement.peerid;
  // Replaces the whole entry, so a departed validator that announces itself again is back. It has
  // to be stored before take_announced runs below, which looks for held blocks whose producer is
  // now known.
  validators_[announced] = Known{chain::validator_of(announcement), !from_relay, false};

  RequestOutcome outcome{json_string(kAccepted),
                         {},
                         false,
                         event_of(EventKind::kSyncMessage, from, announced.to_text()),
                         take_announced()};
  // Passed on with what the relay filled in, to the validators it serves and, when it heard it
  // first hand, to the other relays (which pass it to theirs but not back) and to the announcer
  // itself: a node keeps itself in its "validators" only so, and without itself there it would
  // choose another leader than the rest when a leader times out and the turn is its own.
  const auto json = records::encode_node_request(records::NodeRequest{announcement});
  for (const auto& [peer, entry] : connected_) {
    if (peer == announced || peer == from) {
      if (peer == announced && !from_relay) {
        outcome.requests.push_back({peer, json});
      }
      continue;
    }
    const bool relay = is_relay(peer);
    auto known = validators_.find(peer);
    const bool served = known != validators_.end() && known->second.served;
    if ((relay && !from_relay) || (!relay && served)) {
      outcome.requests.push_back({peer, json});
    }
  }
  return outcome;
}

// Appends the held blocks that have become acceptable and returns an event for each. It searches
// again after every append because the newest number and the ledger have changed. With the chain
// at 5 and two held blocks numbered 6, the first acceptable one is appended and the next round
// discards the other as outdated.
std::vector<Event> RelayState::take_announced() {
  std::vector<Event> appended;
  for (;;) {
    const std::int64_t newest = chain_.empty() ? 0 : chain_.back().header.number;
    std::erase_if(unannounced_,
                  [newest](const records::Block& block) { return block.header.number <= newest; });
    auto next = std::ranges::find_if(unannounced_, [this](const records::Block& block) {
      return validators_.contains(block.header.validator) &&
             !refusal(block, Producers::kKnown).has_value();
    });
    if (next == unannounced_.end()) return appended;
    Event event{EventKind::kBlockAppended, {}, next->header.validator.to_text(), "BlockMessage", {},
                next->header.number};
    // The iterator points into unannounced_, so the block is copied to the chain before it is
    // erased there.
    append(*next);
    unannounced_.erase(next);
    appended.push_back(std::move(event));
  }
}

// Stored as not served, so the validator counts as present without a connection to this relay.
void RelayState::learn_validator(const records::VSync& announcement) {
  validators_[announcement.peerid] = Known{chain::validator_of(announcement), false, false};
}

std::optional<std::string> RelayState::refusal(const records::Block& block,
                                               Producers producers) const {
  // An empty chain counts as number 0, so the first acceptable block is number 1.
  const std::int64_t newest = chain_.empty() ? 0 : chain_.back().header.number;
  if (block.header.number != newest + 1) {
    return std::string(kNotNext);
  }
  // No leader is expected: the nodes choose a new one when a leader times out, which the relay
  // does not follow. The producer's wallet is the one it announced, as in a node's "validators"
  // (one that left made its earlier blocks with it too).
  std::optional<records::WalletAddress> producer_wallet;
  if (auto known = validators_.find(block.header.validator); known != validators_.end()) {
    producer_wallet = known->second.record.wallet;
  } else if (producers == Producers::kAny) {
    // While catching up, a producer may be one this relay has not heard of. The key in the block's
    // own signature then stands in for the announced wallet.
    producer_wallet = block.header.signature.key;
  }
  std::vector<records::Block> last_block;
  if (!chain_.empty()) {
    last_block.push_back(chain_.back());
  }
  auto rejection = chain::find_rejection(
      block, chain::ChainView{last_block, std::nullopt, producer_wallet, ledger_});
  if (rejection) {
    return std::move(rejection->text);
  }
  return std::nullopt;
}

// Checks nothing itself, so callers run refusal first. The chain and the ledger have to change
// together, because later checks read both.
void RelayState::append(const records::Block& block) {
  chain_.push_back(block);
  ledger_.apply(block);
  if (auto producer = validators_.find(block.header.validator); producer != validators_.end()) {
    producer->second.record.waiting = block.header.number;
  }
}

void RelayState::hold_blocks() {
  // From here until catch_up, gossiped blocks that lie beyond the next number are kept instead of
  // dropped.
  holding_ = true;
}

// Returns how many blocks were added. With this chain at 5, the other at 8 and blocks 9 and 11
// held, it appends 6 to 8 and then 9, drops 11 because 10 is missing, and returns 4.
std::size_t RelayState::catch_up(const std::vector<records::Block>& other) {
  const std::size_t before = chain_.size();
  // The other chain's blocks past this one, in order, as long as each one follows.
  for (const auto& block : other) {
    const std::int64_t newest = chain_.empty() ? 0 : chain_.back().header.number;
    if (block.header.number <= newest) {
      continue;
    }
    // Once one block is refused, the later ones have nothing to follow.
    if (refusal(block, Producers::kAny)) {
      break;
    }
    append(block);
  }
  // Then what arrived meanwhile, each number's first block that follows.
  for (;;) {
    const std::int64_t newest = chain_.empty() ? 0 : chain_.back().header.number;
    // Also removes the block appended in the previous round, together with its rivals of the same
    // number.
    held_.erase(held_.begin(), held_.upper_bound(newest));
    const auto [first, last] = held_.equal_range(newest + 1);
    auto next = std::find_if(first, last, [this](const auto& entry) {
      return !refusal(entry.second, Producers::kAny).has_value();
    });
    if (next == last) {
      break;
    }
    append(next->second);
  }
  held_.clear();
  holding_ = false;
  return chain_.size() - before;
}

Event RelayState::on_gossip(const std::optional<p2p::PeerId>& author,
                            const records::GossipMessage& message) {
  Event event{EventKind::kGossipReceived, {}, author ? author->to_text() : "",
              gossip_tag(message),        {}, 0};
  if (const auto* block_message = std::get_if<records::BlockMessage>(&message.value)) {
    const auto& block = block_message->block;
    event.number = block.header.number;
    const std::int64_t next = chain_.empty() ? 1 : chain_.back().header.number + 1;
    // Checked before refusal, so that a block arriving ahead of its producer's announcement is
    // kept for take_announced rather than rejected for lack of a known wallet.
    if (block.header.number == next && !validators_.contains(block.header.validator)) {
      // When the buffer is full, the oldest held block makes room.
      if (unannounced_.size() >= kHeldUnannounced) unannounced_.erase(unannounced_.begin());
      unannounced_.push_back(block);
      event.kind = EventKind::kBlockIgnored;
      event.text = std::string(kUnannounced);
      return event;
    }
    if (auto refused = refusal(block, Producers::kKnown)) {
      const std::int64_t newest = chain_.empty() ? 0 : chain_.back().header.number;
      // Only blocks past a gap are held: with the newest at 5, that means 7 and up. When the
      // buffer is full, the new block is dropped and the event keeps the original refusal text.
      if (holding_ && block.header.number > newest + 1 && held_.size() < kHeldBlocks) {
        held_.emplace(block.header.number, block);
        refused = std::string(kHeld);
      }
      event.kind = EventKind::kBlockIgnored;
      event.text = std::move(*refused);
      return event;
    }
    append(block);
    event.kind = EventKind::kBlockAppended;
  } else if (const auto* announcement = std::get_if<records::VSync>(&message.value)) {
    // A known validator is left alone, since learning it again would mark a served one as not
    // served and a departed one as present.
    if (!validators_.contains(announcement->peerid)) {
      learn_validator(*announcement);
    }
  } else if (const auto* departed = std::get_if<records::Outnode>(&message.value)) {
    if (auto known = validators_.find(departed->peerid); known != validators_.end()) {
      known->second.departed = true;
    }
  }
  return event;
}

}  // namespace devnet
