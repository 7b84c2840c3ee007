#pragma once
// A block another validator made, as the node takes it in: validation with the bookkeeping of an
// accepted block, storage, the producer's waiting counter, the node's newest block, the
// announced next leader, and what the window and the wallet balance are told.
//
// Both run on the event loop's task with its SyncState (`sync`), and wait only on the
// blocking threads (runtime::Offload) and the host.

#include <expected>
#include <string>

#include "src/chain/block_validation.hpp"
#include "src/node/loop/loop_state.hpp"
#include "src/records/messages.hpp"

namespace node {

// check_block against the node's newest block, the expected leader and the wallet "validators"
// holds for the producer (none: a producer no one registered, rejected); then, for an accepted
// block only, the bookkeeping of its transactions: each leaves the mempool map with a "remove"
// update (its trigger set once the own SyncMessage went out), and an own spend the mempool never
// saw is booked ("minus", value + fee). A rejected block changes nothing. Answers the rejection
// as a remote fault, or as a local one kQueryValidatorsFailed when the wallet could not be read,
// kStoredHashesFailed + the client's message when the store could not say which of the block's
// hashes it holds (the run's ledger notes those first: note_block_hashes,
// src/node/loop/ledger_keeping.hpp).
Awaitable<std::expected<void, Fault>> validate_block(LoopState& state, SyncState& sync,
                                                     const records::Block& block);

// The bookkeeping of an accepted block's transactions (see validate_block); block syncing runs it,
// with credit_incoming_transfers, for each held block it stores.
void book_block_transactions(LoopState& state, const SyncState& sync, const records::Block& block);

// Validates and stores the block; asks the relay about a producer the node does not know yet
// (unless `producer_known`); sets the producer's waiting counter; makes the block the newest and
// its hash known; then either sends the own SyncMessage first (the first block after a sync with
// the turn off) or not, applies the next leader (the announced one, unless leader_to_follow
// turns it down as out of turn: then the own choice, with the log line "Next leader <announced>
// named by <producer, or itself>, following <own choice>", and `refused_leader` set), and starts
// the tasks that emit `block`, `mempool`, "Block Received" and credit payments to the own wallet
// ("plus"). Answers the first failing step's text: a rejection as a remote fault (the block's,
// with the check it failed), a block the database would not store or count as a local one, which
// is no fault of its producer's; a block stored before a later failure stays stored.
Awaitable<std::expected<void, Fault>> process_block_message(LoopState& state, SyncState& sync,
                                                            const records::BlockMessage& message,
                                                            bool producer_known);

// Starts the task that emits `block` (the number as text), shows the mempool
// (mempool_showing.hpp) and emits status "Block Received".
void emit_block_events(LoopState& state, std::int64_t number,
                       const boost::asio::any_io_executor& executor);

// Credits each transaction of `block` paying the own wallet ("plus", its value at 12 places), in
// block order: whoever made the block (the node itself too) and however it came (gossip, the
// sync of held blocks), so the balance counts every transfer of the chain to the wallet once.
// The balance channel never waits, so any thread may call it.
void credit_incoming_transfers(LoopState& state, const records::Block& block);

}  // namespace node
