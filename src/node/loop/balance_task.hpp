#pragma once
// The balance task: keeps the wallet's running total from the balance channel and emits
// `balance` with its decimal text after every update ("minus" subtracts, every other operation
// adds). Ends when every sender of the channel is gone. An update that would overflow the total
// is logged and left out.

#include <memory>

#include "platform/runtime/channel.hpp"
#include "src/base/event_sink.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/channel_messages.hpp"

namespace node {

Awaitable<void> balance_task(std::shared_ptr<base::EventSink> sink,
                             runtime::Receiver<BalanceUpdate> updates, records::Amount total);

}  // namespace node
