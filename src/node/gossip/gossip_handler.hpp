#pragma once
// The gossip handler: one message on "Validators", handled on the loop's strand with its SyncState.
//
// Until the start-up sync is over (`synced`), blocks (once per header hash), sync messages and
// departures are held in SyncState for the block syncing, each list bounded by kHeldLimit (the
// oldest goes, with a log line), and transactions are dropped. Afterwards:
//   Transaction  its form checked (chain::check_transaction_form), then an "add" on the mempool
//                channel, whose task checks the whole rule, with `trigger` set once the own
//                SyncMessage has gone out;
//   Outnode      accepted only from the departed peer itself or a known relay
//                (may_announce_departure); it leaves `announced_peers` and goes to the outnode
//                task;
//   SyncMessage  its peer joins `announced_peers` and a registration task starts;
//   RelaySync    a relay-sync task starts, synced or not (it takes the announcement only from a
//                known relay);
//   ValidatorReq ignored;
//   BlockMessage the own node's are ignored, others are sequenced against `last_block` (an
//                empty one counts as number 0, so the first block is number 1).
//
// Sequencing: a known hash is dropped; the next number goes to block processing (first syncing
// the held blocks while `sync_after_next_block` is set: held blocks that do not fit are dropped
// there, and the relay is asked for its chain when some did not continue the chain; a failure of
// the sync is the node's own); older numbers are dropped; later ones are held only while
// `sync_after_next_block` is set. A block of a producer "validators" does not
// hold waits in `awaiting_validator` while the relay is asked about the producer (no one is
// removed for it). Another rejected block: the leader mismatch of a
// block a validator of "validators" sent itself, while the expected leader has under 4 s left
// (or is late) of a wait that has started (its timer; the node's own turn counts as started),
// removes that leader, elects anew and processes the block once more (a second
// rejection drops it); a leader mismatch of a validator the newest block's message named while
// the node followed its own choice (`refused_leader`) removes no one: the block is taken (its
// producer applied as leader, the block processed once more) when leader_to_follow now follows
// that announcement, else dropped with a log line; a leader mismatch of a block its producer
// sent while another leader's wait has not started (the node waits for transactions) is dropped
// with a log line and removes no one; otherwise, right after the sync the block is
// dropped; later the producer is removed (and a new leader chosen when it was the leader), but only
// when the block's gossip author is the producer itself: a relayed copy cannot get a validator
// removed. A dropped block is a remote fault: the loop logs it and goes on, so no block ends the
// node. A block step's text that is no rejection (storing failed) is a local fault.

#include <cstddef>
#include <expected>

#include "src/node/blocks/block_steps.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/loop_state.hpp"

namespace node::gossip {

inline constexpr std::size_t kHeldLimit = 10'000;

// A remote fault: a block dropped after its rejection. A local fault: "Failed to send
// transaction to mempool", or the text of a block step that is no rejection, a validator removal
// or a leader choice. Undecodable data is dropped without a trace.
Awaitable<std::expected<void, Fault>> handle_gossip_message(LoopState& state, SyncState& sync,
                                                            GossipInput message,
                                                            const BlockSteps& steps);

}  // namespace node::gossip
