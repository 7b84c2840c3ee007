/*
 * Produces the ledger a run works with, from its kept form when that fits the newest stored block
 * and otherwise from the whole chain. start_on_chain reloads that block and passes it to
 * load_ledger, which falls back to rebuild_ledger when the kept form holds no usable ledger.
 * Database steps whose failure counts run through `wait`; the comparison with "persons" comes
 * after them and only logs.
 */
#include "src/node/sync/ledger_rebuild.hpp"

#include <unordered_set>
#include <vector>

#include "src/base/write_log.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_reward.hpp"
#include "src/chain/kept_ledger.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/kept_ledger.hpp"
#include "src/store/persons.hpp"

namespace node {
namespace {

// One attempt of the rebuild: the kept form cleared, the pass (its hashes written as it goes,
// each once), then the balances and the head.
std::expected<chain::Ledger, std::string> rebuild_once(const mongo::Database& db,
                                                       std::span<const records::Block> newest) {
  // Clearing comes first because a retry enters here again: hashes an earlier attempt wrote must
  // not stay beside the new ones.
  if (auto cleared = store::clear_kept_ledger(db); !cleared) {
    return std::unexpected(std::move(cleared.error().text));
  }
  chain::Ledger ledger;
  std::unordered_set<std::uint64_t> written;
  std::vector<std::string> batch;
  std::optional<store::Error> failed;
  // The pass callback returns nothing and so cannot stop the pass. The first write error is kept
  // in `failed`, later flushes do nothing, and the error is returned once the pass is over.
  const auto flush = [&] {
    if (batch.empty() || failed) return;
    if (auto added = store::add_kept_hashes(db, batch); !added) failed = std::move(added.error());
    batch.clear();
  };
  std::size_t unbooked = 0;
  auto pass = store::for_each_stored_booking(db, [&](const records::Block& block) {
    // A refused block leaves before its hashes are collected, so the kept hashes cover booked
    // blocks only.
    if (!ledger.apply(block)) {
      ++unbooked;
      return;
    }
    for (std::string_view hash : chain::booked_hashes(block)) {
      // `written` lives for the whole attempt, so a hash met again after its batch went out is
      // still skipped.
      if (written.insert(chain::stored_hash_key(hash)).second) batch.emplace_back(hash);
    }
    // The limit counts hashes and is tested after a whole block: at one below it, a block adding
    // three new hashes sends two more than the limit.
    if (batch.size() >= store::kBlocksPerBatch) flush();
  });
  if (!pass) return std::unexpected(std::move(pass.error().text));
  // Writes the last, partly filled batch; without it the hashes since the last full one would be
  // lost.
  flush();
  if (failed) return std::unexpected(std::move(failed->text));
  if (pass->unreadable > 0) {
    base::write_log("Ledger left out " + std::to_string(pass->unreadable) +
                    " unreadable blocks: " + pass->first_refusal->message);
  }
  if (unbooked > 0) {
    base::write_log("Ledger left out " + std::to_string(unbooked) +
                    " blocks whose amounts leave the decimal range");
  }
  std::vector<store::KeptBalance> balances;
  for (const auto& [wallet, balance] : ledger.balances()) balances.push_back({wallet, balance});
  // Reached only once every batch is written, so an attempt that broke off earlier records no
  // head.
  if (auto finished = store::finish_kept_ledger(db, balances, chain::head_of(newest)); !finished) {
    return std::unexpected(std::move(finished.error().text));
  }
  base::write_log(std::string(kLedgerRebuilt) + std::to_string(pass->blocks));
  return ledger;
}

void compare_with_persons(const mongo::Database& db, const records::WalletAddress& own,
                          const chain::Ledger& ledger) {
  // A failed lookup or an absent person is passed over in silence, since the ledger does not
  // depend on it.
  if (auto person = store::find_person(db, records::wallet_address_text(own)); person && *person) {
    log_balance_disagreement("persons", own, (*person)->balance, ledger.balance(own));
  }
}

}  // namespace

void log_balance_disagreement(std::string_view source, const records::WalletAddress& wallet,
                              const records::Amount& reported, const records::Amount& held) {
  // Rescaled first, so that 2.5 against 2.50 is not logged as a disagreement.
  if (decimal::rescale(reported, chain::kAmountScale) == held) return;
  base::write_log("Balance of " + records::wallet_address_text(wallet) + " in " +
                  std::string(source) + " is " + decimal::to_string(reported) +
                  ", the chain gives " + decimal::to_string(held));
}

std::expected<chain::Ledger, std::string> rebuild_ledger(const mongo::Database& db,
                                                         const records::WalletAddress& own,
                                                         std::span<const records::Block> newest,
                                                         const DatabaseWait& wait,
                                                         std::string_view why) {
  base::write_log(std::string(kRebuildingLedger) + std::string(why));
  // Ledger, batch and counters are locals of rebuild_once, so a repeated attempt books no block
  // twice.
  auto ledger = wait.run([&] { return rebuild_once(db, newest); });
  if (ledger) compare_with_persons(db, own, *ledger);
  return ledger;
}

std::expected<chain::Ledger, std::string> load_ledger(const mongo::Database& db,
                                                      const records::WalletAddress& own,
                                                      std::span<const records::Block> newest,
                                                      const DatabaseWait& wait) {
  auto kept = wait.run([&] { return chain::read_kept_ledger(db, chain::head_of(newest)); });
  if (!kept) return std::unexpected(std::move(kept.error().text));
  // A read error has already returned above; an empty ledger here means the read worked but gave
  // nothing usable, with the reason in `why_not`.
  if (!kept->ledger) return rebuild_ledger(db, own, newest, wait, kept->why_not);
  compare_with_persons(db, own, *kept->ledger);
  return std::move(*kept->ledger);
}

std::expected<chain::Ledger, std::string> start_on_chain(const mongo::Database& db,
                                                         const records::WalletAddress& own,
                                                         std::vector<records::Block>& newest,
                                                         const DatabaseWait& wait) {
  // Must precede load_ledger, which takes the head it compares from `newest`.
  auto loaded = wait.run([&] { return chain::reload_newest(db, newest); });
  if (!loaded) return std::unexpected(std::move(loaded.error().text));
  return load_ledger(db, own, newest, wait);
}

}  // namespace node
