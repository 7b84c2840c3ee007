#include "src/node/blocks/block_steps.hpp"

#include "src/node/blocks/block_processing.hpp"
#include "src/node/blocks/block_publish.hpp"
#include "src/node/loop/loop_state.hpp"
#include "src/node/relays/chain_check.hpp"
#include "src/node/sync/sync_blocks.hpp"

namespace node {
namespace {

// Made outside the coroutine: g++ 12 frees the texts of a braced temporary made inside one twice.
RelayChainQuestion unfit_question(const HeldBlocksOutcome& synced) {
  return RelayChainQuestion{
      std::to_string(synced.unfit) + " held blocks do not continue our newest block",
      synced.unfit_ahead};
}

}  // namespace

Awaitable<std::expected<void, Fault>> NodeBlockSteps::process_block_message(
    LoopState& state, SyncState& sync, const records::BlockMessage& message,
    bool validator_known) const {
  return node::process_block_message(state, sync, message, validator_known);
}

// The leader is read here, on the loop's strand, which owns it; the booking touches only the
// mempool, whose lock lets any thread use it, and the balance channel.
Awaitable<std::expected<void, std::string>> NodeBlockSteps::sync_blocks(LoopState& state,
                                                                        SyncState& sync) const {
  auto run = [&state, &sync, leader = state.cells->leader->leader] {
    auto book = [&state, &sync](const records::Block& block) {
      node::book_block_transactions(state, sync, block);
      node::credit_incoming_transfers(state, block);
    };
    const SyncInputs inputs{state.in.db,
                            *state.in.sink,
                            leader,
                            book,
                            state.cells->ledger,
                            *state.kept,
                            state.in.settings.db_outage_limit};
    return node::sync_blocks(sync, inputs);
  };
  auto synced = co_await state.in.offload.run(run);
  if (!synced) co_return std::unexpected(std::move(synced.error()));
  if (synced->unfit > 0) {
    RelayChainQuestion question = unfit_question(*synced);
    co_await ask_relay_chain(state, sync, std::move(question));
  }
  co_return std::expected<void, std::string>{};
}

Awaitable<std::expected<void, std::string>> NodeBlockSteps::make_block(LoopState& state,
                                                                       SyncState& sync) const {
  return node::make_block(state, sync);
}

}  // namespace node
