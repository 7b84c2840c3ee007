#include "src/node/block_operations.hpp"

#include "src/node/block_publish.hpp"
#include "src/node/loop_state.hpp"

namespace generator {

void add_block_operations(events::ChainOperations& operations) {
  operations.generate_block = [](events::LoopState& state, events::SyncState& sync,
                                 std::vector<records::Transaction> transactions)
      -> events::Awaitable<std::expected<records::Block, std::string>> {
    co_return co_await generate_own_block(state, sync, std::move(transactions));
  };
  operations.publish_block =
      [](events::LoopState& state,
         records::Block block) -> events::Awaitable<std::expected<void, std::string>> {
    co_return co_await publish_block(state, std::move(block));
  };
}

}  // namespace generator
