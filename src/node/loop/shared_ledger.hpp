#pragma once
// The run's ledger (src/chain/ledger.hpp): what the transaction rule reads of the stored chain,
// shared by the loop's branches and the mempool task on the loop's strand and by block syncing on
// the offload's threads. Its lock "ledger" is a leaf: nothing else is taken while it is held, and
// it is never held across a wait.

#include <expected>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/runtime/lock_order.hpp"
#include "src/chain/ledger.hpp"

namespace node {

class SharedLedger {
 public:
  // Calls `read` with the ledger, under the lock; answers what it answers.
  template <class F>
  decltype(auto) read(F&& read) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(read)(std::as_const(ledger_));
  }
  // Books a block that was stored (chain::Ledger::apply: all or nothing). A checked block fits:
  // block validation refuses one that does not, block making makes none.
  std::expected<void, decimal::Error> apply(const records::Block& block) {
    std::lock_guard lock(mutex_);
    return ledger_.apply(block);
  }
  // Takes each of `hashes` for one the stored chain holds (chain::Ledger::note_stored).
  void note_stored(const std::set<std::string>& hashes) {
    std::lock_guard lock(mutex_);
    for (const std::string& hash : hashes) ledger_.note_stored(hash);
  }
  // The ledger of a chain read anew (the start of a run, a restore).
  void replace(chain::Ledger ledger) {
    std::lock_guard lock(mutex_);
    ledger_ = std::move(ledger);
  }

 private:
  mutable runtime::CheckedMutex<std::mutex> mutex_{"ledger"};
  chain::Ledger ledger_;
};

}  // namespace node
