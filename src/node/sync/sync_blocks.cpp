#include "src/node/sync/sync_blocks.hpp"

#include <iostream>
#include <map>

#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/validator_registration.hpp"
#include "src/chain/validator_removal.hpp"
#include "src/chain/waiting.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/ledger_keeping.hpp"
#include "src/store/blocks.hpp"
#include "src/store/validators.hpp"

namespace node {
namespace {

void status(base::EventSink& sink, std::string text) {
  sink.emit_text("status", std::move(text));
}

std::expected<void, std::string> drop_stored(const DatabaseWait& wait, const mongo::Database& db,
                                             std::vector<records::BlockMessage>& held) {
  std::vector<records::BlockMessage> unstored;
  for (auto& message : held) {
    auto stored = wait.run([&] { return store::holds_block(db, message.block.header.hash); });
    if (!stored) return std::unexpected(std::string(kQueryBlockFailed));
    if (!*stored) unstored.push_back(std::move(message));
  }
  held = std::move(unstored);
  return {};
}

// Held blocks of producers "validators" does not hold are no one's: dropped with their log line
// before the ordering, where one could stand in for the real block of its number.
std::expected<void, std::string> drop_unregistered(const DatabaseWait& wait,
                                                   const mongo::Database& db,
                                                   std::vector<records::BlockMessage>& held) {
  std::vector<records::BlockMessage> registered;
  for (auto& message : held) {
    const records::PeerId& producer = message.block.header.validator;
    auto wallet = wait.run([&] { return store::registered_wallet(db, producer); });
    if (!wallet) return std::unexpected(std::string(kQueryValidatorsFailed));
    if (*wallet) {
      registered.push_back(std::move(message));
    } else {
      base::write_log("wrong block recieved from " + producer.to_text() +
                      ", cause: " + std::string(chain::rejections::kUnregistered));
    }
  }
  held = std::move(registered);
  return {};
}

}  // namespace

std::expected<void, std::string> sort_blocks(SyncState& state, base::EventSink& sink) {
  status(sink, "Sorting Blocks...");
  std::cout << "Sorting blocks..." << std::endl;
  std::map<std::string, const records::BlockMessage*> by_previous;
  for (const auto& held : state.received_blocks) by_previous[held.block.header.previous] = &held;
  const std::string start = node::newest_hash(state);
  if (state.last_block.empty() || !by_previous.contains(start)) {
    std::cout << "last block: " << start << " \nremaining blocks hash: [";
    for (std::size_t i = 0; i < state.received_blocks.size(); ++i) {
      std::cout << (i ? ", " : "") << '"' << state.received_blocks[i].block.header.previous << '"';
    }
    std::cout << "]" << std::endl;
    return std::unexpected(std::string(kMissedBlocks));
  }
  std::vector<records::BlockMessage> chain;
  for (std::string current = start;;) {
    auto next = by_previous.find(current);
    if (next == by_previous.end()) break;
    chain.push_back(*next->second);
    current = next->second->block.header.hash;
    by_previous.erase(next);  // a cycle of hashes cannot walk for ever
  }
  state.received_blocks = std::move(chain);
  status(sink, "Blocks Sorted");
  return {};
}

std::expected<void, std::string> sync_blocks(SyncState& state, const SyncInputs& in) {
  status(in.sink, "Syncing blocks\u2026");
  const DatabaseWait wait = database_wait(in.db, in.sink, in.db_outage_limit);

  for (const auto& announcement : state.held_sync_messages) {
    auto registered =
        wait.run([&] { return chain::register_validator(in.db, in.sink, announcement); });
    if (!registered) {
      std::cout << kSyncMessageFailed << registered.error() << std::endl;
      base::write_log(std::string(kSyncMessageFailed) + registered.error());
      return std::unexpected(std::string(kSyncMessageFailed) + registered.error());
    }
  }
  for (const auto& departed : state.held_outnodes) {
    chain::apply_announced_departure(in.db, in.sink, departed.peerid);
    state.announced_peers.erase(departed.peerid.to_text());
  }
  state.held_outnodes.clear();

  // Held blocks the store has already are dropped before the ordering: a dump made after they
  // were gossiped holds them, and the chain walked from the newest stored block has no place for
  // them, so left in they would fail the ordering of a chain that lacks nothing.
  if (auto pruned = drop_stored(wait, in.db, state.received_blocks); !pruned) return pruned;
  if (auto pruned = drop_unregistered(wait, in.db, state.received_blocks); !pruned) return pruned;
  if (state.received_blocks.size() >= 2) {
    if (auto sorted = sort_blocks(state, in.sink); !sorted) return sorted;
  }
  std::optional<std::string> rejection;
  for (const auto& held : state.received_blocks) {
    const records::Block& block = held.block;
    auto wallet = wait.run([&] { return store::registered_wallet(in.db, block.header.validator); });
    if (!wallet) return std::unexpected(std::string(kQueryValidatorsFailed));
    if (auto noted = note_block_hashes(wait, in.db, in.ledger, block); !noted) return noted;
    auto checked = in.ledger.read([&](const chain::Ledger& ledger) {
      return chain::check_block(block,
                                chain::ChainView{state.last_block, in.leader, *wallet, ledger});
    });
    if (!checked) {
      if (!rejection) rejection = std::move(checked.error().text);
      continue;
    }
    if (auto stored = store_and_book(wait, in.db, in.ledger, block, state.last_block); !stored) {
      return std::unexpected(std::string(kInsertBlockFailed));
    }
    auto counted = wait.run(
        [&] { return chain::update_waiting(in.db, block.header.validator, block.header.number); });
    if (!counted) return counted;
    if (in.book) in.book(block);
  }

  status(in.sink, "pull validators...");
  auto validators = wait.run([&] { return store::find_validators(in.db); });
  if (!validators) {
    if (validators.error().kind != store::ErrorKind::kDeserialize) {
      return std::unexpected(std::string(kQueryValidatorsFailed));
    }
  } else {
    for (const auto& validator : *validators)
      state.announced_peers.insert(validator.peerid.to_text());
  }
  if (rejection) return std::unexpected(*rejection);
  state.received_blocks.clear();
  return {};
}

}  // namespace node
