// The messages of the peer protocols and the records they carry.
//
// - GossipMessage: one per message on the gossip topic "Validators".
// - NodeRequest: one per request of the request-response protocol.
// - Handshake, ValidatorRes or a bare text: a reply to a request, told apart by trial
//   (see message_json.hpp).
// Both enumerations are externally tagged and every variant carries a payload. The same
// Outnode record is tagged "Outnode" on gossip and "OutNode" in requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/records/transaction.hpp"
#include "src/records/value_forms.hpp"

namespace records {

struct BlockMessage {
  Block block;
  PeerId next_leader = unset_peer_id();
  friend bool operator==(const BlockMessage&, const BlockMessage&) = default;
};

// A validator that left.
struct Outnode {
  PeerId peerid = unset_peer_id();
  bool leader = false;
  friend bool operator==(const Outnode&, const Outnode&) = default;
};

// A validator announcing itself; the node's own announcement has `waiting` none and the three
// texts empty.
struct VSync {
  PeerId peerid = unset_peer_id();
  std::string msg;
  WalletAddress wallet;
  std::optional<std::int64_t> waiting;
  std::string ip;
  std::string join_date;
  friend bool operator==(const VSync&, const VSync&) = default;
};

// A relay announced on gossip.
struct RelaySync {
  PeerId peerid = unset_peer_id();
  std::string wallet;  // plain text, never parsed as an address
  std::string p2p;     // the relay's multiaddress text
  friend bool operator==(const RelaySync&, const RelaySync&) = default;
};

struct ValidatorReq {
  PeerId peerid = unset_peer_id();
  friend bool operator==(const ValidatorReq&, const ValidatorReq&) = default;
};

enum class YesNo { kYes, kNo };

// A relay's reply to the request Handshake.
struct Handshake {
  std::string wallet;  // plain text, never parsed as an address
  YesNo first_node = YesNo::kNo;
  bool is_alone = false;
  std::string status;  // "error" marks a failed handshake
  std::vector<Block> blocks;
  friend bool operator==(const Handshake&, const Handshake&) = default;
};

struct ValidatorRes {
  std::optional<Validator> validator;
  std::string status;
  friend bool operator==(const ValidatorRes&, const ValidatorRes&) = default;
};

struct GossipMessage {
  // Tags, in order: "BlockMessage", "Transaction", "Outnode", "SyncMessage", "ValidatorReq",
  // "RelaySync".
  std::variant<BlockMessage, Transaction, Outnode, VSync, ValidatorReq, RelaySync> value;
  friend bool operator==(const GossipMessage&, const GossipMessage&) = default;
};

// The text payloads of requests; the node sends "handshake" as its handshake text and a peer
// id's base58 text as its validator question.
struct HandshakeRequest {
  std::string text;
  friend bool operator==(const HandshakeRequest&, const HandshakeRequest&) = default;
};
struct StartSyncingRequest {
  std::string text;
  friend bool operator==(const StartSyncingRequest&, const StartSyncingRequest&) = default;
};
struct ValidatorRequest {
  std::string text;
  friend bool operator==(const ValidatorRequest&, const ValidatorRequest&) = default;
};

struct NodeRequest {
  // Tags, in order: "Handshake", "Transaction", "StartSyncing", "OutNode", "SyncMessage",
  // "Validator".
  std::variant<HandshakeRequest, Transaction, StartSyncingRequest, Outnode, VSync, ValidatorRequest>
      value;
  friend bool operator==(const NodeRequest&, const NodeRequest&) = default;
};

// A reply to a request, as the reply trial tells it apart.
using PeerReply = std::variant<Handshake, ValidatorRes, std::string>;

}  // namespace records
