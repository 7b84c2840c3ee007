#pragma once
// Making and publishing the node's own block, on its turn. Both run on the event loop's task
// with its SyncState, with `in_making_process` set by the loop around make_block.

#include <expected>
#include <string>
#include <string_view>

#include "src/node/loop/loop_state.hpp"
#include "src/records/block.hpp"

namespace node {

// What a block's message holds beside its transactions at most: the coinbase, the header, the
// next leader, the JSON around them and the gossip envelope (about 2,000 bytes in all).
inline constexpr std::size_t kBlockMessageFrame = 8 * 1024;

namespace errors {
inline constexpr std::string_view kPublishBlock =
    "Error while publishing block message to the network";
// The ledger could not book the own block (a balance would leave the decimal range): it is not
// stored, as no other node would take it.
inline constexpr std::string_view kBlockOutOfRange =
    "Block amount is out of range-(generator/block/block)";
}  // namespace errors

// The bytes the transactions of an own block may take in its message, commas included: the
// gossip limit (p2p::gossipsub::Config's max_transmit_size) less kBlockMessageFrame.
std::size_t block_transaction_room();

// Block making's first step: transactions out of the mempool map in its order, at most
// chain::kMaxBlockTransactions and no more than block_transaction_room() holds (the first that
// would pass it ends the taking, and it stays pending with those after it).
std::vector<records::Transaction> take_block_transactions(LoopCells& cells);

// generate_block through the offload after the newest block of `sync`, signed with the
// run's identity, naming the current relay: the node's own block of those of `transactions` that
// pass the transaction rule in their order against the run's ledger (the others left out, with
// the log line "Transaction left out of the block: " and the hash), its payouts' hashes new to
// the ledger, stored, made the newest block of `sync` and applied to the ledger. A block the
// ledger cannot book is not stored (kBlockOutOfRange).
Awaitable<std::expected<records::Block, std::string>> generate_own_block(
    LoopState& state, SyncState& sync, std::vector<records::Transaction> transactions);

// After the block is stored: the producer's waiting counter, the next leader (choose_leader),
// the BlockMessage on "Validators", then the event `block`, the
// mempool shown (mempool_showing.hpp) and status "Block Received".
// Answers the first failure (update_waiting's, choose_leader's, or kPublishBlock); what was done
// before it stays done.
Awaitable<std::expected<void, std::string>> publish_block(LoopState& state, records::Block block);

// Takes transactions out of the mempool map (take_block_transactions), makes and stores the block
// as the newest of `sync` (generate_block; taken transactions are not put back on a failure),
// publishes it, and credits the node with the reward and its own fee share ("add") and with each
// transfer of the block to its wallet ("plus", credit_incoming_transfers). Answers the first
// failure's text.
Awaitable<std::expected<void, std::string>> make_block(LoopState& state, SyncState& sync);

}  // namespace node
