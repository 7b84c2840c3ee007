#include "src/node/blocks/block_processing.hpp"

#include <boost/asio/this_coro.hpp>
#include <iostream>

#include "platform/runtime/task.hpp"
#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_reward.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/waiting.hpp"
#include "src/node/blocks/heap_release.hpp"
#include "src/node/blocks/next_leader.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/ledger_keeping.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/relays/handshaking.hpp"
#include "src/node/sync/sync_blocks.hpp"
#include "src/store/validators.hpp"

namespace node {
namespace {

// Made outside the coroutine: g++ 12 frees the texts of a braced temporary made inside one twice.
std::expected<void, Fault> fault(Fault::Origin origin, std::string text) {
  return std::unexpected(Fault{origin, std::move(text), std::nullopt});
}

std::expected<void, Fault> rejected(chain::Rejection rejection) {
  return std::unexpected(Fault{Fault::Origin::kRemote, std::move(rejection.text), rejection.check});
}

void log_closed(std::string_view prefix) {
  base::write_log(std::string{prefix} + "channel closed");
}

// Made outside the coroutine: g++ 12 frees the texts of a braced temporary made inside one twice.
RefusedLeader refused(const records::BlockMessage& message) {
  return RefusedLeader{message.next_leader, message.block.header.hash};
}

void log_refused_leader(const records::BlockMessage& message, const records::PeerId& followed) {
  const records::PeerId& producer = message.block.header.validator;
  const std::string by =
      message.next_leader == producer ? std::string("itself") : producer.to_text();
  base::write_log("Next leader " + message.next_leader.to_text() + " named by " + by +
                  ", following " + followed.to_text());
}

}  // namespace

void book_block_transactions(LoopState& state, const SyncState& sync, const records::Block& block) {
  const bool trigger = !sync.sync_message_pending;
  auto& mempool = state.cells->mempool;
  for (const records::Transaction& transaction : block.body.transactions) {
    if (!mempool.contains(transaction.hash) &&
        transaction.data.from == state.in.identity.wallet_address) {
      auto spent = decimal::add(decimal::rescale(transaction.data.value, chain::kAmountScale),
                                decimal::rescale(transaction.data.fee, chain::kAmountScale));
      if (spent && !state.balance.send(BalanceUpdate{"minus", *spent})) {
        log_closed("Error sending balance update: ");
      }
    }
    mempool.remove(transaction.hash);
    if (!state.mempool.send(MempoolUpdate{transaction, "remove", trigger})) {
      log_closed("Error sending transaction command: ");
    }
  }
}

Awaitable<std::expected<void, Fault>> validate_block(LoopState& state, SyncState& sync,
                                                     const records::Block& block) {
  // The producer's registered wallet, none when no readable document holds one. A database
  // that is away is waited for, and one that stays away is the node's fault: the block would
  // otherwise be taken for one of a producer no one registered.
  // Calls are named before they are awaited: g++ 12 destroys a capturing closure that stands
  // inside a co_await expression twice.
  auto lookup = [wait = database_wait(state.in), db = state.in.db,
                 producer = block.header.validator] {
    return wait.run([&] { return store::registered_wallet(db, producer); });
  };
  auto wallet = co_await state.in.offload.run(lookup);
  if (!wallet) co_return fault(Fault::Origin::kLocal, std::string(kQueryValidatorsFailed));
  // The stored hashes the checks ask about; a block that cannot be checked against them is not
  // taken, and that is the node's own failure too.
  auto look_up = [wait = database_wait(state.in), db = state.in.db, &ledger = state.cells->ledger,
                  &block] { return note_block_hashes(wait, db, ledger, block); };
  if (auto noted = co_await state.in.offload.run(look_up); !noted) {
    co_return fault(Fault::Origin::kLocal, std::move(noted.error()));
  }
  auto verdict = state.cells->ledger.read([&](const chain::Ledger& ledger) {
    return chain::check_block(
        block, chain::ChainView{sync.last_block, state.cells->leader->leader, *wallet, ledger});
  });
  if (!verdict) co_return rejected(std::move(verdict.error()));
  book_block_transactions(state, sync, block);
  co_return std::expected<void, Fault>{};
}

void emit_block_events(LoopState& state, std::int64_t number,
                       const boost::asio::any_io_executor& executor) {
  state.tasks.spawn(
      executor,
      [](std::shared_ptr<base::EventSink> sink, std::shared_ptr<MempoolShowing> mempool_shown,
         std::int64_t block_number) -> Awaitable<void> {
        sink->emit_text("block", std::to_string(block_number));
        mempool_shown->changed();
        sink->emit_text("status", "Block Received");
        co_return;
      }(state.in.sink, state.mempool_shown, number));
}

void credit_incoming_transfers(LoopState& state, const records::Block& block) {
  for (const records::Transaction& transaction : block.body.transactions) {
    if (!(transaction.data.to == state.in.identity.wallet_key)) continue;
    const records::Amount credit = decimal::rescale(transaction.data.value, chain::kAmountScale);
    if (!state.balance.send(BalanceUpdate{"plus", credit})) {
      log_closed("sending balance problem: ");
    }
  }
}

Awaitable<std::expected<void, Fault>> process_block_message(LoopState& state, SyncState& sync,
                                                            const records::BlockMessage& message,
                                                            bool producer_known) {
  using Origin = Fault::Origin;
  const records::Block& block = message.block;
  const records::PeerId& producer = block.header.validator;
  if (auto valid = co_await validate_block(state, sync, block); !valid) {
    co_return valid;
  }

  auto insert = [wait = database_wait(state.in), db = state.in.db, &ledger = state.cells->ledger,
                 &kept = *state.kept, &block, &newest = sync.last_block] {
    return store_and_book(wait, db, ledger, kept, block, newest);
  };
  auto stored = co_await state.in.offload.run(insert);
  if (!stored) co_return fault(Origin::kLocal, std::move(stored.error()));

  if (!producer_known) {
    if (state.current_relay.peerid) {
      const records::NodeRequest ask{records::ValidatorRequest{producer.to_text()}};
      co_await node::send_request(state, *state.current_relay.peerid, ask);
    } else {
      base::write_log("No relay to ask about validator " + producer.to_text());
    }
  }

  auto count_block = [wait = database_wait(state.in), db = state.in.db, producer,
                      number = block.header.number] {
    return wait.run([&] { return chain::update_waiting(db, producer, number); });
  };
  auto waiting = co_await state.in.offload.run(count_block);
  if (!waiting) co_return fault(Origin::kLocal, std::move(waiting.error()));

  base::write_log("Block inserted from " + producer.to_text());
  sync.known_hashes.push_back(block.header.hash);
  node::tend_heap_after_block(block.header.number);
  node::console_line("last block updated to: " +
                     std::to_string(sync.last_block.front().header.number));

  const records::PeerId next = co_await node::leader_to_follow(state, block, message.next_leader);
  sync.refused_leader.reset();
  if (!(next == message.next_leader)) {
    log_refused_leader(message, next);
    sync.refused_leader = refused(message);
  }
  const auto executor = co_await boost::asio::this_coro::executor;
  if (sync.sync_after_next_block) {
    co_await node::send_sync_message(state, sync);
    emit_block_events(state, block.header.number, executor);
    apply_next_leader(state, next, block.header.hash, state.cells->mempool.size(), executor);
    credit_incoming_transfers(state, block);
    sync.sync_after_next_block = false;
  } else {
    apply_next_leader(state, next, block.header.hash, state.cells->mempool.size(), executor);
    if (state.cells->leader->leader == state.in.identity.local_peer) {
      node::console_line("next leader is ourself: " + state.in.identity.local_peer.to_text());
    }
    credit_incoming_transfers(state, block);
    emit_block_events(state, block.header.number, executor);
  }
  co_return std::expected<void, Fault>{};
}

}  // namespace node
