#pragma once
// Making and publishing the node's own block, on its turn. Both run on the event loop's task
// with its SyncState, with `in_making_process` set by the loop around make_block.

#include <expected>
#include <string>
#include <string_view>

#include "src/node/loop/loop_state.hpp"
#include "src/records/block.hpp"

namespace node {

namespace errors {
inline constexpr std::string_view kPublishBlock =
    "Error while publishing block message to the network";
// The ledger could not book the own block (a balance would leave the decimal range): it is not
// stored, as no other node would take it.
inline constexpr std::string_view kBlockOutOfRange =
    "Block amount is out of range-(generator/block/block)";
}  // namespace errors

// generate_block through the offload after the newest block of `sync`, signed with the
// run's identity, naming the current relay: the node's own block of those of `transactions` that
// pass the transaction rule in their order against the run's ledger (the others left out, with
// the log line "Transaction left out of the block: " and the hash), its payouts' hashes new to
// the ledger, stored, made the newest block of `sync` and applied to the ledger. A block the
// ledger cannot book is not stored (kBlockOutOfRange).
Awaitable<std::expected<records::Block, std::string>> generate_own_block(
    LoopState& state, SyncState& sync, std::vector<records::Transaction> transactions);

// After the block is stored: the producer's waiting counter, the next leader (choose_leader),
// the BlockMessage on "Validators", then the events `block`, `mempool`, status "Block Received".
// Answers the first failure (update_waiting's, choose_leader's, or kPublishBlock); what was done
// before it stays done.
Awaitable<std::expected<void, std::string>> publish_block(LoopState& state, records::Block block);

// Takes at most chain::kMaxBlockTransactions transactions out of the mempool map (its order),
// makes and stores the block as the newest of `sync` (generate_block; taken transactions are not
// put back on a failure), publishes it, and credits the node with the reward and its own fee
// share ("add") and with each transfer of the block to its wallet ("plus",
// credit_incoming_transfers). Answers the first failure's text.
Awaitable<std::expected<void, std::string>> make_block(LoopState& state, SyncState& sync);

}  // namespace node
