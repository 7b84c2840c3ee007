#include "src/node/gossip/gossip_handler.hpp"

#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <iostream>

#include "src/base/write_log.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/chain/validator_registration.hpp"
#include "src/chain/validator_removal.hpp"
#include "src/node/blocks/leader_timer.hpp"
#include "src/node/blocks/next_leader.hpp"
#include "src/node/gossip/gossip_tasks.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/relays/chain_check.hpp"
#include "src/records/message_json.hpp"
#include "src/records/value_forms.hpp"
#include "src/store/validators.hpp"

namespace node::gossip {
namespace {

// A block of another producer is taken as the successor's once the expected leader has less
// than this many timer seconds left.
constexpr std::uint64_t kSuccessorGraceSecs = 4;

using Handled = std::expected<void, Fault>;

Handled local_fault(std::string text) {
  return std::unexpected(Fault{Fault::Origin::kLocal, std::move(text), std::nullopt});
}

// A block that failed the checks costs only itself: the loop drops it with a log line and goes
// on (ending the node for it would let any peer, or two nodes that disagree about a leader for a
// moment, stop a validator).
Handled dropped_block(Fault rejection) {
  return std::unexpected(std::move(rejection));
}

// Appends to a held list, dropping the oldest entry of a full one.
template <class T>
void hold(std::vector<T>& held, T value, std::string_view what) {
  if (held.size() >= kHeldLimit) {
    base::write_log("Held " + std::string(what) + " limit reached, dropping the oldest");
    held.erase(held.begin());
  }
  held.push_back(std::move(value));
}

bool holds_hash(const std::vector<records::BlockMessage>& held, const std::string& hash) {
  return std::ranges::any_of(held, [&](const records::BlockMessage& message) {
    return message.block.header.hash == hash;
  });
}

bool validator_known(const SyncState& sync, const records::PeerId& validator) {
  return sync.announced_peers.empty() || sync.announced_peers.contains(validator.to_text());
}

// The newest block's number; 0 with no block, so the first block (number 1) is the next.
std::int64_t newest_number(const SyncState& sync) {
  return sync.last_block.empty() ? 0 : sync.last_block.front().header.number;
}

// A removal the database refused is the node's own fault: the validator would stay a candidate.
Awaitable<Handled> remove(LoopState& state, SyncState& sync, const records::PeerId& peer) {
  auto removal = [&, wait = database_wait(state.in)] {
    return wait.run([&] {
      return chain::remove_validator(peer, sync.announced_peers, state.in.db, *state.in.sink);
    });
  };
  if (auto removed = co_await state.in.offload.run(removal); !removed) {
    co_return local_fault(std::move(removed.error()));
  }
  if (peer == state.in.identity.local_peer) {
    sync.departed_self = true;
  }
  co_return Handled{};
}

// Whether "validators" holds `peer`; a failed lookup counts as no, once a database that is away
// has been waited for.
Awaitable<bool> is_validator(LoopState& state, const records::PeerId& peer) {
  auto lookup = [&, wait = database_wait(state.in)] {
    auto found = wait.run([&] { return store::validators_with_peer(state.in.db, peer); });
    return found && !found->empty();
  };
  co_return co_await state.in.offload.run(lookup);
}

// The question to the relay about a block that does not fit: "Block N from P " and what is
// wrong with it, for the log. Made outside the coroutines: g++ 12 frees the texts of a braced
// temporary made inside one twice.
RelayChainQuestion not_ours(const records::BlockMessage& message, std::string_view what) {
  const records::Header& header = message.block.header;
  return RelayChainQuestion{"Block " + std::to_string(header.number) + " from " +
                                header.validator.to_text() + " " + std::string(what),
                            std::nullopt};
}

Awaitable<Handled> elect(LoopState& state, const SyncState& sync) {
  auto chosen = co_await node::choose_leader(state, newest_hash(sync), state.cells->mempool.size());
  if (!chosen) {
    co_return local_fault(chosen.error());
  }
  co_return Handled{};
}

Awaitable<Handled> process(LoopState& state, SyncState& sync, const records::BlockMessage& message,
                           const BlockSteps& steps) {
  co_return co_await steps.process_block_message(
      state, sync, message, validator_known(sync, message.block.header.validator));
}

// A producer "validators" does not hold may be a validator the node has not heard of yet: the
// relay is asked about it, and the block waits for the answer (the latest such block in place of
// an earlier one). Nobody is removed: a peer no one registered is no validator, and recording a
// real one that joined a moment ago as departed would keep it out for good.
Awaitable<Handled> ask_for_producer(LoopState& state, SyncState& sync,
                                    const records::BlockMessage& message,
                                    const std::optional<records::PeerId>& author,
                                    const Fault& rejection) {
  const records::PeerId& producer = message.block.header.validator;
  base::write_log("wrong block recieved from " + producer.to_text() + ", cause: " + rejection.text);
  if (!state.current_relay.peerid) co_return Handled{};
  // Filled in place: g++ 12 frees the texts of a braced temporary made in a coroutine twice.
  sync.awaiting_validator.emplace();
  sync.awaiting_validator->message = message;
  sync.awaiting_validator->author = author;
  const records::NodeRequest ask{records::ValidatorRequest{producer.to_text()}};
  co_await node::send_request(state, *state.current_relay.peerid, ask);
  co_return Handled{};
}

// Whether the newest block's message named `producer` next and the node followed its own choice
// instead.
bool named_but_refused(const SyncState& sync, const records::PeerId& producer) {
  return sync.refused_leader && sync.refused_leader->announced == producer &&
         sync.refused_leader->after == newest_hash(sync);
}

// The block of a validator the newest block's message named, which the node did not follow. The
// others may have followed it: the node's count may still hold a validator that has left, whose
// departure the producer of the newest block heard of first. Once the node's own choice agrees
// (the departure has arrived meanwhile) the block is taken. Until then it is dropped, and nobody
// is removed for it: its producer did what the block before told it.
Awaitable<Handled> reconsider_refused(LoopState& state, SyncState& sync,
                                      const records::BlockMessage& message, Fault rejection,
                                      const BlockSteps& steps) {
  const records::PeerId& producer = message.block.header.validator;
  const records::Block newest = sync.last_block.front();
  const records::PeerId followed = co_await node::leader_to_follow(state, newest, producer);
  if (followed == producer) {
    sync.refused_leader.reset();
    const auto executor = co_await boost::asio::this_coro::executor;
    node::apply_next_leader(state, producer, newest.header.hash, state.cells->mempool.size(),
                            executor);
    co_return co_await process(state, sync, message, steps);
  }
  base::write_log("wrong block recieved from " + producer.to_text() + ", cause: " + rejection.text +
                  ", named out of turn by " + newest.header.validator.to_text() +
                  ": no validator removed");
  co_return dropped_block(std::move(rejection));
}

Awaitable<Handled> handle_rejected_block(LoopState& state, SyncState& sync,
                                         const records::BlockMessage& message,
                                         const std::optional<records::PeerId>& author,
                                         Fault rejection, const BlockSteps& steps) {
  const records::PeerId& producer = message.block.header.validator;
  const bool from_producer = author == producer;
  if (rejection.failed_check == chain::Rejection::Check::kProducer) {
    co_return co_await ask_for_producer(state, sync, message, author, rejection);
  }
  if (rejection.failed_check == chain::Rejection::Check::kLeader) {
    const LeaderRecord leader = *state.cells->leader;
    const auto left = leader.deadline - state.cells->now();
    // Another leader whose wait has not started (the node waits for transactions) cannot be
    // late: the deadline is one of an earlier turn. The node's own turn has no wait of its own.
    const bool waited = !leader.timer_ready || leader.leader == state.in.identity.local_peer;
    // Only a validator that sent its own block claims to be the successor: a block in a
    // stranger's name, or one of a peer that is no validator, removes no one.
    if (leader.leader && from_producer && waited &&
        left < node::timer_span(state.in.settings, kSuccessorGraceSecs) &&
        co_await is_validator(state, producer)) {
      // The expected leader has missed its turn; the block's producer may be its successor.
      if (auto removed = co_await remove(state, sync, *leader.leader); !removed) {
        co_return removed;
      }
      if (auto elected = co_await elect(state, sync); !elected) {
        co_return elected;
      }
      auto again = co_await process(state, sync, message, steps);
      // A second rejection only drops the block; a failure to store it is the node's own.
      co_return again;
    }
    if (named_but_refused(sync, producer)) {
      co_return co_await reconsider_refused(state, sync, message, std::move(rejection), steps);
    }
    if (leader.leader && !waited && from_producer) {
      // Before the leader's wait, no block of another validator replaces it, and its producer is
      // not removed either: one that heard of the leader's departure first may be its successor.
      base::write_log("wrong block recieved from " + producer.to_text() +
                      ", cause: " + rejection.text + ", before the wait of " +
                      leader.leader->to_text() + ": no validator removed");
      co_return dropped_block(std::move(rejection));
    }
  }
  if (sync.sync_after_next_block) {
    co_return dropped_block(std::move(rejection));
  }
  base::write_log("wrong block recieved from " + producer.to_text() + ", cause: " + rejection.text);
  if (!from_producer) {
    base::write_log("Rejected block not authored by its validator " + producer.to_text() +
                    ", no validator removed");
    co_return Handled{};
  }
  const LeaderRecord leader = *state.cells->leader;
  if (leader.leader == producer) {
    std::cout << "leader is validator: Some(" << producer.to_text() << ")\n block is not true\n";
    if (auto removed = co_await remove(state, sync, producer); !removed) {
      co_return removed;
    }
    co_return co_await elect(state, sync);
  }
  co_return co_await remove(state, sync, producer);
}

Awaitable<Handled> handle_block_message(LoopState& state, SyncState& sync,
                                        records::BlockMessage message,
                                        const std::optional<records::PeerId>& author,
                                        const BlockSteps& steps) {
  const records::Header& header = message.block.header;
  const std::int64_t newest = newest_number(sync);
  std::cout << "last block number: " << newest << "\nrec  block number: " << header.number << '\n';
  if (sync.known_hashes.contains(header.hash)) {
    std::cout << "block already exists: " << header.number << '\n';
    co_return Handled{};
  }
  if (header.number == newest + 1) {
    if (sync.sync_after_next_block && !sync.received_blocks.empty() &&
        !holds_hash(sync.received_blocks, header.hash)) {
      hold(sync.received_blocks, message, "blocks");
      if (auto synced = co_await steps.sync_blocks(state, sync); !synced) {
        co_return local_fault(synced.error());
      }
    }
    auto processed = co_await process(state, sync, message, steps);
    if (processed) {
      co_return Handled{};
    }
    if (processed.error().origin == Fault::Origin::kLocal) {
      // The block may be sound: the node could not store it. Nobody is removed for that, and
      // the node does not go on with a chain that misses it.
      co_return processed;
    }
    Fault rejection = std::move(processed.error());
    if (rejection.failed_check == chain::Rejection::Check::kOrder) {
      RelayChainQuestion question = not_ours(message, "does not follow our newest block");
      co_await ask_relay_chain(state, sync, std::move(question));
    }
    co_return co_await handle_rejected_block(state, sync, message, author, std::move(rejection),
                                             steps);
  }
  // A block that does not fit the chain may be the others', which the node's then is not.
  if (header.number <= newest) {
    RelayChainQuestion question = not_ours(message, "is another at a number we hold");
    co_await ask_relay_chain(state, sync, std::move(question));
    co_return Handled{};
  }
  if (!sync.sync_after_next_block) {
    RelayChainQuestion question = not_ours(message, "runs past our next block");
    question.dropped_ahead = header.hash;
    co_await ask_relay_chain(state, sync, std::move(question));
    co_return Handled{};
  }
  if (holds_hash(sync.received_blocks, header.hash)) {
    co_return Handled{};
  }
  std::cout << "**block is not the next sequential block and push to recieved blocks: "
            << header.number << "**\n";
  hold(sync.received_blocks, std::move(message), "blocks");
  co_return Handled{};
}

Awaitable<Handled> on_block(LoopState& state, SyncState& sync, records::BlockMessage message,
                            const std::optional<records::PeerId>& author, const BlockSteps& steps) {
  const records::Header& header = message.block.header;
  if (!sync.synced) {
    std::cout << "Blockchain not downloaded yet, pushing block to received blocks - bn: "
              << header.number << "\nblock is from validator: " << header.validator.to_text()
              << '\n';
    if (!holds_hash(sync.received_blocks, header.hash)) {
      hold(sync.received_blocks, std::move(message), "blocks");
    }
    co_return Handled{};
  }
  if (header.validator == state.in.identity.local_peer) {
    co_return Handled{};
  }
  co_return co_await handle_block_message(state, sync, std::move(message), author, steps);
}

Handled on_transaction(LoopState& state, SyncState& sync, records::Transaction transaction) {
  if (!sync.synced) {
    return {};
  }
  // A hash of any other form is no transaction's: dropped unlogged, so that a peer cannot make
  // the node write what it sends, a hash tens of kilobytes long, into the log.
  if (!records::is_hash_text(transaction.hash)) {
    return {};
  }
  // What needs no chain is refused here already; the mempool task checks the rest of the rule.
  if (auto checked = chain::check_transaction_form(transaction); !checked) {
    base::write_log(chain::refusal_text(checked.error()));
    return {};
  }
  if (!state.mempool.send(
          MempoolUpdate{std::move(transaction), "add", !sync.sync_message_pending})) {
    return local_fault("Failed to send transaction to mempool");
  }
  return {};
}

Awaitable<Handled> on_outnode(LoopState& state, SyncState& sync, records::Outnode outnode,
                              const std::optional<records::PeerId>& author) {
  auto check_author = [&] { return may_announce_departure(state.in.db, author, outnode.peerid); };
  const bool allowed = co_await state.in.offload.run(check_author);
  if (!allowed) {
    base::write_log("Outnode for " + outnode.peerid.to_text() +
                    " dropped: not sent by that peer or a known relay");
    co_return Handled{};
  }
  sync.announced_peers.erase(outnode.peerid.to_text());
  if (!sync.synced) {
    hold(sync.held_outnodes, std::move(outnode), "outnodes");
    co_return Handled{};
  }
  if (auto sent = state.outnodes.send(std::move(outnode)); !sent) {
    base::write_log("Failed to send outnode message: " + std::string(sent.error().message()));
  }
  co_return Handled{};
}

// A validator announces itself: an announcement another peer wrote, or with a counter no
// validator can have, would let any peer fill "validators" with made-up validators, each of which
// the network then waits out as leader in turn.
Awaitable<Handled> on_sync_message(LoopState& state, SyncState& sync, records::VSync announcement,
                                   const std::optional<records::PeerId>& author) {
  const std::string peer = announcement.peerid.to_text();
  if (author != announcement.peerid) {
    base::write_log("SyncMessage for " + peer + " dropped: not sent by that peer");
    co_return Handled{};
  }
  if (!chain::waiting_allowed(announcement)) {
    base::write_log("SyncMessage for " + peer + " dropped: waiting " +
                    std::to_string(*announcement.waiting) + " is below 0");
    co_return Handled{};
  }
  sync.announced_peers.insert(peer);
  if (!sync.synced) {
    hold(sync.held_sync_messages, std::move(announcement), "sync messages");
    co_return Handled{};
  }
  state.tasks.spawn(
      co_await boost::asio::this_coro::executor,
      handle_sync_message(std::move(announcement), state.in.sink, state.in.db, state.in.offload));
  co_return Handled{};
}

}  // namespace

Awaitable<Handled> handle_gossip_message(LoopState& state, SyncState& sync, GossipInput message,
                                         const BlockSteps& steps) {
  auto decoded = records::decode_gossip_message(
      std::string_view(reinterpret_cast<const char*>(message.data.data()), message.data.size()));
  if (!decoded) {
    co_return Handled{};
  }
  auto& value = decoded->value;
  if (auto* block = std::get_if<records::BlockMessage>(&value)) {
    co_return co_await on_block(state, sync, std::move(*block), message.author, steps);
  }
  if (auto* transaction = std::get_if<records::Transaction>(&value)) {
    co_return on_transaction(state, sync, std::move(*transaction));
  }
  if (auto* outnode = std::get_if<records::Outnode>(&value)) {
    co_return co_await on_outnode(state, sync, std::move(*outnode), message.author);
  }
  if (auto* announcement = std::get_if<records::VSync>(&value)) {
    co_return co_await on_sync_message(state, sync, std::move(*announcement), message.author);
  }
  if (auto* relay = std::get_if<records::RelaySync>(&value)) {
    state.tasks.spawn(
        co_await boost::asio::this_coro::executor,
        handle_relay_sync(std::move(*relay), message.author, state.in.sink, state.in.db,
                          state.in.offload, state.commands, state.in.failed_relays));
  }
  co_return Handled{};
}

}  // namespace node::gossip
