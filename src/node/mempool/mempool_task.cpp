/*
 * Drains the update channel in bursts: the store is asked about a burst's new hashes, the updates
 * are applied one by one in order, and the page is told at most once. A new transaction must pass
 * the ledger, the remembered hashes, the date, the room and the transaction rule before it reaches
 * the pending spends, the own balance or the mempool map. A triggering add then hands the cells to
 * block_decision, and send_decision passes on what that returns. The remembered hashes and pending
 * spends live in the coroutine's frame and end with the task.
 */
#include "src/node/mempool/mempool_task.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "src/base/write_log.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/node/mempool/pending_spends.hpp"
#include "src/node/mempool/recent_hashes.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/debug_text.hpp"
#include "src/records/value_forms_json.hpp"

namespace node {
namespace {

// Value and fee are brought to the same number of places before they are added: 10 and 0.1 are
// booked as 10.100000000000.
constexpr std::uint32_t kAmountScale = 12;

// Neither failure here reaches the caller: a sum that cannot be formed or a balance update that
// cannot be sent is logged, and the transaction is still taken into the mempool.
void book_own_spend(const MempoolTaskInputs& in, const records::Transaction& transaction) {
  auto amount = decimal::add(decimal::rescale(transaction.data.value, kAmountScale),
                             decimal::rescale(transaction.data.fee, kAmountScale));
  if (!amount) {
    base::write_log("Own spend left out: " + amount.error().text);
    return;
  }
  if (auto sent = in.balance.send(BalanceUpdate{"minus", *amount}); !sent) {
    base::write_log("Failed to send balance: " + std::string(sent.error().message()));
  }
}

void end_unless_run_ended(const MempoolTaskInputs& in) {
  if (!in.run_ended.stop_requested()) {
    in.exit_process(1);
  }
}

// Sends what the decision asks for (sends never wait).
void send_decision(const MempoolTaskInputs& in, NodeCommand command) {
  if (std::holds_alternative<MakeBlock>(command)) {
    std::cout << "It's our turn and we have enough transactions in mempool, starting block "
                 "making process...\n";
    if (auto sent = in.commands.send(std::move(command)); !sent) {
      base::write_log("Failed to send MakeBlock command: " + std::string(sent.error().message()));
      end_unless_run_ended(in);
      return;
    }
    base::write_log("MakeBlock command sent successfully");
    return;
  }
  if (std::holds_alternative<StartLeaderTimer>(command)) {
    if (auto sent = in.commands.send(std::move(command)); !sent) {
      base::write_log("Failed to send StartLeaderTimer command: " +
                      std::string(sent.error().message()));
      end_unless_run_ended(in);
      return;
    }
    base::write_log("StartLeaderTimer command sent successfully");
    return;
  }
  // Of what block_decision returns, only LeaderTimeout is left here. Failing to send it is logged
  // but, unlike the two requests above, does not end the process.
  base::write_log("Leader timed out - triggering new election**********>>");
  if (auto sent = in.commands.send(std::move(command)); !sent) {
    base::write_log("Failed to send command: " + std::string(sent.error().message()));
  }
}

// The transaction rule at intake, `sender`'s pending spends counted; a refusal for funds is
// checked once more after the pending list is pruned.
std::expected<void, chain::TransactionRefusal> check_intake(const records::Transaction& transaction,
                                                            PendingSpends& pending,
                                                            const LoopCells& cells) {
  // Reads the sender's pending total anew on each call, so the second check sees what the pruning
  // left.
  auto check = [&] {
    const records::Amount spent = pending.of(transaction.sign.key);
    return cells.ledger.read([&](const chain::Ledger& ledger) {
      return chain::check_transaction(transaction, ledger, spent);
    });
  };
  auto checked = check();
  // Pruning only takes entries out of the pending total, so a refusal for another reason stands at
  // once. Example: a wallet holding 50 with 30.3 pending is refused a spend of 19.796, as 50.096
  // is needed; if the 30.3 has left the mempool without being stored, the second check counts 0
  // and passes.
  if (checked || checked.error().kind != chain::TransactionRefusal::Kind::kFunds) return checked;
  pending.prune(transaction.sign.key, cells.mempool);
  return check();
}

}  // namespace

std::optional<NodeCommand> block_decision(const LeaderRecord& leader, const TurnState& turn,
                                          bool in_making, std::size_t mempool_size,
                                          std::chrono::steady_clock::time_point now) {
  if (mempool_size < kMinBlockTransactions) {
    return std::nullopt;
  }
  // The own turn is settled before the leader record is looked at, so a deadline that has passed
  // asks for no election while this node is the one to make the block.
  if (turn.turn) {
    if (in_making) {
      return std::nullopt;
    }
    return MakeBlock{};
  }
  // Comes before the deadline: a record with timer_ready set and a deadline five seconds past asks
  // for the timer, not for an election.
  if (leader.timer_ready) {
    return StartLeaderTimer{};
  }
  if (now > leader.deadline) {
    return LeaderTimeout{leader.leader, leader.after};
  }
  return std::nullopt;
}

// The inputs are taken by value so that they live in the coroutine's frame; the references below
// and those captured by `apply` stay valid across every wait.
Awaitable<void> mempool_task(MempoolTaskInputs in, runtime::Receiver<MempoolUpdate> updates) {
  const std::string own_address = records::wallet_address_text(in.wallet);
  // Own spends already sent to the balance, and transactions stored in a block before they
  // arrived here.
  RecentHashes booked(kRecentWindow, kTakenAheadKept);
  RecentHashes taken_ahead(kRecentWindow, kTakenAheadKept);
  PendingSpends pending;
  auto& mempool = in.cells->mempool;
  // Applies one update; true when the mempool changed.
  const auto apply = [&](MempoolUpdate& update) {
    records::Transaction& transaction = update.transaction;
    const bool own = transaction.data.from == own_address;
    // One reading of the run's clock serves both lists for this update; they need times that never
    // go backwards.
    const auto now = in.cells->now();
    bool changed = false;
    if (update.action != "add") {
      if (!mempool.remove(transaction.hash)) {
        // remove() also tells whether the hash was pending. If it was not, the block came first,
        // and the hash is kept to turn its late add away.
        taken_ahead.push_back(transaction.hash, now);
      } else if (own) {
        booked.push_back(transaction.hash, now);  // it may be given back
      }
      return true;
    }
    // A stored one is refused first, whatever else the task remembers of its hash.
    if (in.cells->ledger.read(
            [&](const chain::Ledger& ledger) { return ledger.holds(transaction.hash); })) {
      base::write_log(
          chain::refusal_text({chain::TransactionRefusal::Kind::kStored, transaction.hash}));
      return false;
    }
    // Dropped without a log line, as this is an ordinary race. An add exactly five minutes after
    // the remove is still dropped; one nanosecond later it is checked like any other.
    if (taken_ahead.contains(transaction.hash, now)) {
      return false;
    }
    // A hash already pending skips the checks and the booking but still reaches the trigger below,
    // so a repeated add can ask for a block without changing the mempool.
    if (!mempool.contains(transaction.hash)) {
      if (!chain::is_transaction_date(transaction.date)) {
        base::write_log(std::string(chain::transaction_refusals::kDate) +
                        records::shown_text(transaction.hash));
        return false;
      }
      // Room is checked before the transaction rule, so a full mempool spends no work on it. With
      // a limit of 3, the fourth new transaction is refused.
      if (mempool.size() >= in.limit) {
        base::write_log(std::string(kMempoolFull) + records::shown_text(transaction.hash));
        return false;
      }
      if (auto checked = check_intake(transaction, pending, *in.cells); !checked) {
        base::write_log(chain::refusal_text(checked.error()));
        return false;
      }
      pending.add(transaction, mempool);
      if (own && !booked.contains(transaction.hash, now)) {
        booked.push_back(transaction.hash, now);
        book_own_spend(in, transaction);
      }
      mempool.insert(transaction.hash, transaction);
      changed = true;
    }
    // The size is the one at this point of the burst, not at its end: on the own turn with no
    // block in the making, three new triggering adds to an empty mempool send two MakeBlock
    // commands, at the second and the third.
    if (!update.trigger || mempool.size() < kMinBlockTransactions) {
      return changed;
    }
    const LoopCells& cells = *in.cells;
    auto command = block_decision(*cells.leader, *cells.turn, *cells.in_making_process,
                                  cells.mempool.size(), cells.now());
    if (command) {
      send_decision(in, std::move(*command));
    }
    return changed;
  };
  while (auto update = co_await updates.recv()) {
    // Updates already queued are applied before the page is shown the mempool: the event carries
    // the whole mempool, so one per update would cost the square of a burst's size, and the page
    // only ever shows the newest. Their new hashes are looked up in the store at once.
    std::vector<MempoolUpdate> burst;
    burst.push_back(std::move(*update));
    while (auto queued = updates.try_recv()) burst.push_back(std::move(*queued));
    // Done before the first update is applied, because `apply` is a plain function that cannot
    // wait and sees only what the ledger holds by then.
    if (in.note_stored) {
      std::vector<std::string> added;
      for (const MempoolUpdate& next : burst) {
        // Removals never consult the ledger, so a burst of nothing else asks the store nothing.
        if (next.action == "add") added.push_back(next.transaction.hash);
      }
      if (!added.empty()) co_await in.note_stored(std::move(added));
    }
    bool changed = false;
    // apply() must stay on the left of ||: the other way round, the first change would keep the
    // rest of the burst from being applied.
    for (MempoolUpdate& next : burst) changed = apply(next) || changed;
    if (changed) {
      in.shown->changed();
    }
  }
}

}  // namespace node
