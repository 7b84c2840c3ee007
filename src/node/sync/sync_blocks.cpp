#include "src/node/sync/sync_blocks.hpp"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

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

void log_wrong_block(const records::PeerId& producer, std::string_view cause) {
  base::write_log("wrong block recieved from " + producer.to_text() +
                  ", cause: " + std::string(cause));
}

// Held blocks that are not their producer's are dropped with their log line before the ordering,
// where one could stand in for the real block of its number: those of producers "validators"
// does not hold, and those the producer's registered wallet did not make and sign (a header
// naming a registered producer is one anyone can write).
std::expected<void, std::string> drop_not_their_producers(
    const DatabaseWait& wait, const mongo::Database& db, std::vector<records::BlockMessage>& held) {
  std::vector<records::BlockMessage> theirs;
  for (auto& message : held) {
    const records::PeerId& producer = message.block.header.validator;
    auto wallet = wait.run([&] { return store::registered_wallet(db, producer); });
    if (!wallet) return std::unexpected(std::string(kQueryValidatorsFailed));
    if (!*wallet) {
      log_wrong_block(producer, chain::rejections::kUnregistered);
    } else if (auto rejection = chain::find_body_rejection(message.block, **wallet)) {
      log_wrong_block(producer, rejection->text);
    } else {
      theirs.push_back(std::move(message));
    }
  }
  held = std::move(theirs);
  return {};
}

// A held block dropped because it does not continue the chain.
struct Unfit {
  std::int64_t number;
  std::string hash;
};

std::vector<Unfit> unfit_of(const std::vector<records::BlockMessage>& held) {
  std::vector<Unfit> out;
  out.reserve(held.size());
  for (const auto& message : held) {
    out.push_back({message.block.header.number, message.block.header.hash});
  }
  return out;
}

// The held blocks in order from the newest block; those the ordering leaves out are unfit, all
// of them when nothing continues the newest block.
void order_held(SyncState& state, base::EventSink& sink, std::vector<Unfit>& unfit) {
  std::vector<Unfit> before = unfit_of(state.received_blocks);
  if (auto sorted = sort_blocks(state, sink); !sorted) {
    base::write_log(sorted.error());
    state.received_blocks.clear();
    std::ranges::move(before, std::back_inserter(unfit));
    return;
  }
  std::set<std::string_view> ordered;
  for (const auto& message : state.received_blocks) ordered.insert(message.block.header.hash);
  for (auto& held : before) {
    if (!ordered.contains(held.hash)) unfit.push_back(std::move(held));
  }
}

HeldBlocksOutcome outcome_of(const std::vector<Unfit>& unfit, const SyncState& state) {
  HeldBlocksOutcome outcome{unfit.size(), std::nullopt};
  const std::int64_t newest = state.last_block.empty() ? 0 : state.last_block.front().header.number;
  std::optional<std::int64_t> highest;
  for (const Unfit& held : unfit) {
    if (held.number > newest && held.number - 1 > newest && (!highest || held.number > *highest)) {
      highest = held.number;
      outcome.unfit_ahead = held.hash;
    }
  }
  return outcome;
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

std::expected<HeldBlocksOutcome, std::string> sync_blocks(SyncState& state, const SyncInputs& in) {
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
  if (auto pruned = drop_stored(wait, in.db, state.received_blocks); !pruned) {
    return std::unexpected(pruned.error());
  }
  if (auto pruned = drop_not_their_producers(wait, in.db, state.received_blocks); !pruned) {
    return std::unexpected(pruned.error());
  }
  std::vector<Unfit> unfit;
  if (state.received_blocks.size() >= 2) order_held(state, in.sink, unfit);
  for (const auto& held : state.received_blocks) {
    const records::Block& block = held.block;
    auto wallet = wait.run([&] { return store::registered_wallet(in.db, block.header.validator); });
    if (!wallet) return std::unexpected(std::string(kQueryValidatorsFailed));
    if (auto noted = note_block_hashes(wait, in.db, in.ledger, block); !noted) {
      return std::unexpected(noted.error());
    }
    auto checked = in.ledger.read([&](const chain::Ledger& ledger) {
      return chain::check_block(block,
                                chain::ChainView{state.last_block, in.leader, *wallet, ledger});
    });
    if (!checked) {
      log_wrong_block(block.header.validator, checked.error().text);
      // Behind a dropped block, the others do not continue the chain whichever check they fail.
      if (checked.error().check == chain::Rejection::Check::kOrder ||
          block.header.previous != newest_hash(state)) {
        unfit.push_back({block.header.number, block.header.hash});
      }
      continue;
    }
    if (auto stored = store_and_book(wait, in.db, in.ledger, in.kept, block, state.last_block);
        !stored) {
      return std::unexpected(std::string(kInsertBlockFailed));
    }
    auto counted = wait.run(
        [&] { return chain::update_waiting(in.db, block.header.validator, block.header.number); });
    if (!counted) return std::unexpected(counted.error());
    if (in.book) in.book(block);
  }
  state.received_blocks.clear();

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
  return outcome_of(unfit, state);
}

}  // namespace node
