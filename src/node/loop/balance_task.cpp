/*
 * Folds updates one by one into a total that lives in the coroutine's own frame, so no other task
 * shares it.
 */
#include "src/node/loop/balance_task.hpp"

#include "src/base/write_log.hpp"

namespace node {

Awaitable<void> balance_task(std::shared_ptr<base::EventSink> sink,
                             runtime::Receiver<BalanceUpdate> updates, records::Amount total) {
  while (auto update = co_await updates.recv()) {
    auto next = update->operation == "minus" ? decimal::subtract(total, update->amount)
                                             : decimal::add(total, update->amount);
    if (!next) {
      base::write_log("Balance update left out: " + next.error().text);
      continue;
    }
    // Assigned only on success: with a total of 5, a failed update followed by "plus" 2 gives 7.
    total = *next;
    sink->emit_text("balance", decimal::to_string(total));
  }
}

}  // namespace node
