/*
 * Runs the blocking top-up on a worker thread and logs its failure, so callers carry on either
 * way.
 */
#include "src/node/relays/relay_top_up.hpp"

#include "src/base/write_log.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/relays/relays.hpp"

namespace node {

Awaitable<void> top_up_relays(LoopState& state) {
  // Captured by copy: the worker shares no vector with the loop while this coroutine is suspended.
  auto top_up = [db = state.in.db, commands = state.commands, failed = state.in.failed_relays] {
    return relay::check_relays(db, commands, failed);
  };
  auto topped_up = co_await state.in.offload.run(top_up);
  if (!topped_up) {
    base::write_log(std::string(texts::kFailedToDialRelay) + topped_up.error());
  }
}

}  // namespace node
