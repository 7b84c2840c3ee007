#pragma once
// The synchronisation state of one run of the event loop. The loop makes a fresh one at every
// start and keeps it as its own (LoopState::sync, on the loop's strand): its branches read and
// change it one at a time, and lend it to the blocking work they await.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/node/loop/known_hashes.hpp"
#include "src/records/block.hpp"
#include "src/records/messages.hpp"

namespace node {

// A block of a producer "validators" does not hold, kept while the relay is asked about that
// producer: the answer that names it has the block handled again (requests/response.hpp).
struct AwaitedBlock {
  records::BlockMessage message;
  std::optional<records::PeerId> author;  // the gossip's
};

// The next leader a block's message announced, when the node followed its own choice instead
// (blocks/next_leader.hpp): the announced validator's block may come all the same.
struct RefusedLeader {
  records::PeerId announced;
  std::string after;  // the header hash of the block whose message announced it
};

struct SyncState {
  bool sync_message_pending = true;        // the own SyncMessage has not been sent yet
  bool first_connection = true;            // no established relay connection handled in this run
  bool sync_after_next_block = false;      // sync the held blocks before the next received block
  bool synced = false;                     // the start-up sync is over
  bool handshake_sent = false;             // the request Handshake was sent in this run
  std::vector<records::Block> last_block;  // at most one: the newest block
  std::vector<records::BlockMessage> received_blocks;  // held from gossip before `synced`
  std::vector<records::VSync> held_sync_messages;
  std::vector<records::Outnode> held_outnodes;
  KnownHashes known_hashes;                        // header hashes of handled blocks
  std::set<std::string> announced_peers;           // peer id texts of known validators
  std::optional<AwaitedBlock> awaiting_validator;  // the latest such block, none when answered
  // When the relay was last asked for its chain (relays/chain_check.hpp), while its answer is
  // awaited; and the hash of the last block past the next one dropped meanwhile.
  std::optional<std::chrono::steady_clock::time_point> relay_chain_asked;
  std::optional<std::string> dropped_ahead;
  // Set by each block taken from gossip: none when its announcement was followed.
  std::optional<RefusedLeader> refused_leader;
  // The node has recorded its own departure: the loop starts over (loop_actions.hpp).
  bool departed_self = false;
};

inline SyncState new_sync_state() {
  return SyncState{};
}

// The newest block's header hash, "" without a block.
inline std::string newest_hash(const SyncState& sync) {
  return sync.last_block.empty() ? std::string() : sync.last_block.front().header.hash;
}

}  // namespace node
