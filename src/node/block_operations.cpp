#include "src/node/block_operations.hpp"

#include "src/node/block_publish.hpp"
#include "src/node/loop_state.hpp"

namespace node {

void add_block_operations(ChainOperations& operations) {
  operations.generate_block = [](LoopState& state, SyncState& sync,
                                 std::vector<records::Transaction> transactions)
      -> Awaitable<std::expected<records::Block, std::string>> {
    co_return co_await generate_own_block(state, sync, std::move(transactions));
  };
  operations.publish_block =
      [](LoopState& state, records::Block block) -> Awaitable<std::expected<void, std::string>> {
    co_return co_await publish_block(state, std::move(block));
  };
}

}  // namespace node
