/*
 * Copies RPC values field by field between the codec's own structs and the protobuf-generated
 * classes, in both directions. to_peer and from_peer mirror each other: an optional field that is
 * absent on one side stays absent on the other, so a round trip never turns a missing value into
 * an empty one. random_rpc draws its choices only from the generator passed in, so the same
 * generator state gives the same RPC.
 */
#include "platform/p2p/gossipsub/peer/peer_rpc.hpp"

#include <string>

namespace p2p::gossipsub::peer {
namespace {

// Protobuf's C++ API holds bytes fields in std::string; the range copy keeps zero bytes, which a
// C-string conversion would cut at.
std::string str(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}
Bytes bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The presence flag decides, not the text: a field set to an empty string becomes an empty Bytes,
// and only an unset one becomes std::nullopt.
std::optional<Bytes> maybe(bool present, const std::string& text) {
  return present ? std::optional<Bytes>(bytes(text)) : std::nullopt;
}

}  // namespace

peer_rpc::RPC to_peer(const Rpc& rpc) {
  peer_rpc::RPC out;
  for (const auto& sub : rpc.subscriptions) {
    auto* entry = out.add_subscriptions();
    entry->set_subscribe(sub.subscribe);
    entry->set_topicid(sub.topic);
  }
  for (const auto& message : rpc.publish) {
    auto* entry = out.add_publish();
    if (message.from) entry->set_from(str(*message.from));
    if (message.data) entry->set_data(str(*message.data));
    if (message.seqno) entry->set_seqno(str(*message.seqno));
    entry->set_topic(message.topic);
    if (message.signature) entry->set_signature(str(*message.signature));
    if (message.key) entry->set_key(str(*message.key));
  }
  if (rpc.control) {
    // Calling mutable_control marks the field as present even if no entry follows, so an empty
    // control message stays distinct from none.
    auto* control = out.mutable_control();
    for (const auto& ihave : rpc.control->ihave) {
      auto* entry = control->add_ihave();
      entry->set_topicid(ihave.topic);
      for (const auto& id : ihave.message_ids) entry->add_messageids(str(id));
    }
    for (const auto& iwant : rpc.control->iwant) {
      auto* entry = control->add_iwant();
      for (const auto& id : iwant.message_ids) entry->add_messageids(str(id));
    }
    for (const auto& graft : rpc.control->graft) {
      control->add_graft()->set_topicid(graft.topic);
    }
    for (const auto& prune : rpc.control->prune) {
      auto* entry = control->add_prune();
      entry->set_topicid(prune.topic);
      for (const auto& peer : prune.peers) entry->add_peers()->set_peerid(str(peer));
      // A backoff of 0 is still set, since the test is on the optional and not on its value.
      if (prune.backoff) entry->set_backoff(*prune.backoff);
    }
  }
  return out;
}

Rpc from_peer(const peer_rpc::RPC& rpc) {
  Rpc out;
  for (const auto& sub : rpc.subscriptions()) {
    out.subscriptions.push_back({sub.subscribe(), sub.topicid()});
  }
  for (const auto& m : rpc.publish()) {
    out.publish.push_back(Message{maybe(m.has_from(), m.from()), maybe(m.has_data(), m.data()),
                                  maybe(m.has_seqno(), m.seqno()), m.topic(),
                                  maybe(m.has_signature(), m.signature()),
                                  maybe(m.has_key(), m.key())});
  }
  // Without this check the accessor would return a default instance, and an RPC with no control
  // would gain an empty one.
  if (rpc.has_control()) {
    ControlMessage control;
    for (const auto& ihave : rpc.control().ihave()) {
      ControlIHave entry{ihave.topicid(), {}};
      for (const auto& id : ihave.messageids()) entry.message_ids.push_back(bytes(id));
      control.ihave.push_back(std::move(entry));
    }
    for (const auto& iwant : rpc.control().iwant()) {
      ControlIWant entry;
      for (const auto& id : iwant.messageids()) entry.message_ids.push_back(bytes(id));
      control.iwant.push_back(std::move(entry));
    }
    for (const auto& graft : rpc.control().graft()) {
      control.graft.push_back({graft.topicid()});
    }
    for (const auto& prune : rpc.control().prune()) {
      ControlPrune entry{prune.topicid(), {}, std::nullopt};
      for (const auto& info : prune.peers()) entry.peers.push_back(bytes(info.peerid()));
      if (prune.has_backoff()) entry.backoff = prune.backoff();
      control.prune.push_back(std::move(entry));
    }
    out.control = std::move(control);
  }
  return out;
}

Rpc random_rpc(std::mt19937_64& rng) {
  // Gives a value in 0..n-1, so n must not be 0; the slight bias of the modulo does not matter for
  // test data.
  const auto below = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto blob = [&](std::size_t max) {
    // The +1 makes `max` itself a possible length, and 0 is possible too, so empty blobs occur.
    Bytes out(below(max + 1));
    for (auto& byte : out) byte = static_cast<std::uint8_t>(rng());
    return out;
  };
  const auto topic = [&] { return "topic-" + std::to_string(below(1000)); };
  const auto maybe_blob = [&](std::size_t max) {
    // Absent in one case out of four on average; an empty but present blob can still come from the
    // other three.
    return below(4) == 0 ? std::nullopt : std::optional<Bytes>(blob(max));
  };

  Rpc rpc;
  // The count is drawn once, in the loop's initialiser, giving 0 to 2 entries; drawing it in the
  // condition would change the bound on every turn.
  for (std::size_t i = below(3); i > 0; --i) rpc.subscriptions.push_back({below(2) == 1, topic()});
  for (std::size_t i = below(3); i > 0; --i) {
    // Braced initialisers are evaluated left to right, which keeps the order of the draws, and so
    // the message, fixed for a given generator state.
    rpc.publish.push_back(Message{maybe_blob(40), maybe_blob(300), maybe_blob(8), topic(),
                                  maybe_blob(64), maybe_blob(36)});
  }
  if (below(2) == 1) {
    ControlMessage control;
    for (std::size_t i = below(3); i > 0; --i) {
      ControlIHave ihave{topic(), {}};
      for (std::size_t k = below(5); k > 0; --k) ihave.message_ids.push_back(blob(20));
      control.ihave.push_back(std::move(ihave));
    }
    for (std::size_t i = below(3); i > 0; --i) {
      ControlIWant iwant;
      for (std::size_t k = below(5); k > 0; --k) iwant.message_ids.push_back(blob(20));
      control.iwant.push_back(std::move(iwant));
    }
    for (std::size_t i = below(3); i > 0; --i) control.graft.push_back({topic()});
    for (std::size_t i = below(3); i > 0; --i) {
      ControlPrune prune{topic(), {}, std::nullopt};
      for (std::size_t k = below(3); k > 0; --k) prune.peers.push_back(blob(38));
      // Shifting by 0 to 63 bits spreads the magnitudes, so short varints turn up as well as
      // ten-byte ones; unshifted 64-bit draws would nearly all be long.
      if (below(2) == 1) prune.backoff = rng() >> below(64);
      control.prune.push_back(std::move(prune));
    }
    rpc.control = std::move(control);
  }
  return rpc;
}

}  // namespace p2p::gossipsub::peer
