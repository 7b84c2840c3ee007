// The loop's command branch: SwarmDialing is the loop's own; the chain commands go to the
// operations that carry them out.

#include "src/node/network/commands.hpp"

#include "src/base/write_log.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/records/debug_text.hpp"

namespace node {

Awaitable<Flow> on_command(LoopState& state, NodeCommand command) {
  if (auto* dialing = std::get_if<SwarmDialing>(&command)) {
    const std::string address = records::shown_text(dialing->address.to_text());
    if (auto dialled = state.in.host.dial(dialing->address); dialled) {
      base::write_log(std::string(texts::kDialingAddress) + address);
    } else {
      base::write_log(std::string(texts::kFailedToDialAddress) + address + ": " +
                      dialled.error().text);
    }
    co_return Flow::kNext;
  }
  co_return co_await state.in.operations.handle_chain_command(state, std::move(command));
}

}  // namespace node
