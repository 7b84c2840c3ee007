#pragma once
// What a relay knows and how it answers, without any I/O: the peers connected to it, the
// validators announced to it, its chain, and the answers to requests and gossip. The relay's
// host adapter (relay.hpp) feeds it the host's events and carries out what it answers.
//
// Not thread-safe: the adapter guards it with one mutex.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "src/chain/ledger.hpp"
#include "src/records/messages.hpp"
#include "tools/devnet/devnet.hpp"
#include "tools/devnet/events.hpp"
#include "tools/devnet/first_node.hpp"

namespace devnet {

// A request the relay sends on "/vx/17.0" as the result of one it received.
struct OutgoingRequest {
  p2p::PeerId peer;
  std::string json;  // a NodeRequest
};

struct RequestOutcome {
  std::optional<std::string> reply;  // none: the request is left unanswered
  std::vector<OutgoingRequest> requests;
  bool handshake_accepted = false;  // a normal handshake reply went out
  std::optional<Event> event;
  // Blocks held for their validator that the announcement let join the chain, in order.
  std::vector<Event> appended = {};
};

// What the relay's database holds at one moment, in the forms a node stores them: its chain, the
// validators it counts as present with their `waiting` (the number of the last block each made
// on this chain, or what it announced), and the peer ids of those that left. The chain dump is
// made of it, so a node that joins starts from the same leader rule as those before it.
struct RelaySnapshot {
  std::vector<records::Block> chain;
  std::vector<records::Validator> validators;
  std::vector<p2p::PeerId> outnodes;
};

// The largest reply a node reads on "/vx/17.0".
inline constexpr std::size_t kReplyLimit = 10'485'760;

// The newest blocks of `chain`, in order, that a handshake reply of at most `reply_limit` bytes
// hands over beside the other fields of `reply` (whose own blocks are not counted).
std::vector<records::Block> handshake_blocks(const records::Handshake& reply,
                                             std::span<const records::Block> chain,
                                             std::size_t reply_limit = kReplyLimit);

class RelayState {
 public:
  // A handshake reply hands over the newest blocks of the chain, in order, that fit within
  // `reply_limit` bytes; the rest is for the chain dump. `first_node` is shared by the relays of
  // one network (first_node.hpp).
  RelayState(records::WalletAddress wallet, std::vector<records::Block> chain,
             std::size_t reply_limit = kReplyLimit,
             std::shared_ptr<FirstNode> first_node = std::make_shared<FirstNode>());

  const records::WalletAddress& wallet() const { return wallet_; }
  // What the chain holds for the transaction rule, kept as blocks are appended.
  const chain::Ledger& ledger() const { return ledger_; }

  // The other relays of the devnet: they are never served as validators.
  void set_peer_relays(std::set<p2p::PeerId> relays) { relays_ = std::move(relays); }
  bool is_relay(const p2p::PeerId& peer) const { return relays_.contains(peer); }

  // True for a peer's first connection, respectively the close of its last one. A validator
  // the relay served that leaves is announced to the other relays (OutNode requests).
  bool on_connected(const p2p::PeerId& peer, const std::string& ip);
  std::pair<bool, std::vector<OutgoingRequest>> on_disconnected(const p2p::PeerId& peer);
  // Everything goes at once when the relay stops; what it learned stays.
  void forget_connections();

  // `now` is the join date given to announcements that carry none.
  RequestOutcome on_request(const p2p::PeerId& from, const records::NodeRequest& request,
                            const RelayOptions& options, const std::string& now);
  // What the relay made of one gossip message (appended a block, ignored one, ...). A block is
  // checked by the node's own rules (chain::find_rejection), with the wallet its producer
  // announced; a next block of a producer the relay does not know is held (at most
  // kHeldUnannounced, the oldest dropped) until an announcement names it: a first node's block
  // may arrive before its own announcement, and a forged one never gets one.
  Event on_gossip(const std::optional<p2p::PeerId>& author, const records::GossipMessage& message);

  // A validator heard of elsewhere: present until a departure names it.
  void learn_validator(const records::VSync& announcement);

  // A relay that was down missed the blocks made meanwhile, and every later block is then not
  // the next one. From hold_blocks() on, gossiped blocks ahead of the chain are kept (at most
  // kHeldBlocks) instead of refused; catch_up() appends what `other` (a running relay's chain)
  // holds beyond this chain, each block checked as a gossiped one is, then the held blocks that
  // follow, and ends the holding. Answers the number of blocks appended.
  void hold_blocks();
  std::size_t catch_up(const std::vector<records::Block>& other);

  const std::vector<records::Block>& chain() const { return chain_; }
  RelaySnapshot snapshot() const;
  std::optional<records::Validator> validator(const p2p::PeerId& peer) const;

 private:
  struct Connected {
    std::string ip;
    std::size_t connections = 0;
    bool handshaken = false;
  };
  struct Known {
    records::Validator record;
    bool served = false;  // announced by the validator itself, not by another relay
    bool departed = false;
  };

  RequestOutcome answer_handshake(const p2p::PeerId& from, const RelayOptions& options);
  RequestOutcome register_validator(const p2p::PeerId& from, records::VSync announcement,
                                    const std::string& now);
  bool present(const Known& known) const;
  // Ends the first node's claim when `peer` is the one this relay granted it to.
  void release_first(const p2p::PeerId& peer);
  // Why a block does not join the chain, or nothing when it does. Gossip needs the producer to be
  // known to the relay; a running relay's chain (catch_up) was checked there, and a producer this
  // relay missed meanwhile signs with the key it states.
  enum class Producers { kKnown, kAny };
  std::optional<std::string> refusal(const records::Block& block, Producers producers) const;
  // Appends the held blocks of announced producers that now follow, each with its event.
  std::vector<Event> take_announced();

  // Appends a block that passed refusal() and counts it for its producer.
  void append(const records::Block& block);

  static constexpr std::size_t kHeldBlocks = 1000;
  static constexpr std::size_t kHeldUnannounced = 16;

  records::WalletAddress wallet_;
  std::vector<records::Block> chain_;
  chain::Ledger ledger_;
  std::size_t reply_limit_;
  std::set<p2p::PeerId> relays_;
  std::shared_ptr<FirstNode> first_node_;
  std::optional<p2p::PeerId> granted_first_;  // the first node this relay told so, while connected
  std::map<p2p::PeerId, Connected> connected_;
  std::map<p2p::PeerId, Known> validators_;
  bool holding_ = false;
  std::multimap<std::int64_t, records::Block> held_;  // by number; two may share one
  std::vector<records::Block> unannounced_;           // oldest first
};

// The gossip variant's tag, for events and logs.
std::string gossip_tag(const records::GossipMessage& message);

}  // namespace devnet
