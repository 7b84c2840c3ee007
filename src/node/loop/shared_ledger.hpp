#pragma once
// The run's ledger (src/chain/ledger.hpp): what the transaction rule reads of the stored chain,
// shared by the loop's branches and the mempool task on the loop's strand and by block syncing on
// the offload's threads. Its lock "ledger" is a leaf: nothing else is taken while it is held, and
// it is never held across a wait.
//
// It also keeps the store's answers "not stored" to the stored-hash questions of the run
// (ledger_keeping.hpp), so a hash is asked about once: such an answer stays true for as long as
// the ledger is not replaced, because the kept form gains a hash only from a block this ledger
// applied first (and then `holds` answers for it) or from a rebuild, after which the ledger is
// replaced and every answer before it is forgotten, one given while the rebuild ran included.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // block validation refuses one that does not, block making makes none. The "not stored"
  // answers for the hashes it books are dropped: the ledger holds them now.
  std::expected<void, decimal::Error> apply(const records::Block& block);
  // The hashes of a question to the store, and the ledger they were picked from.
  struct Questions {
    std::vector<std::string_view> hashes;
    std::uint64_t generation = 0;
  };
  // Which of `hashes` the store is to be asked about: none when the ledger holds every stored
  // hash (chain::Ledger::holds_every_hash); otherwise those it does not hold and the store has
  // not answered "not stored" for since the ledger was last replaced. Views into `hashes`.
  Questions unanswered(std::span<const std::string_view> hashes) const;
  // The store's answer to `asked`: each of `stored` is taken for one the stored chain holds
  // (chain::Ledger::note_stored), each other asked hash for one it lacks. When the ledger was
  // replaced since the question, only the stored ones are taken: the answer was about another
  // chain, or a kept form half rebuilt. At most kAbsentAnswersBound "not stored" answers are
  // kept (those of hashes no block booked yet: the mempool's, and refused ones); past it they
  // are forgotten and asked again.
  void note_answers(const Questions& asked, const std::set<std::string>& stored);
  // The ledger of a chain read anew (the start of a run, a restore).
  void replace(chain::Ledger ledger) {
    std::lock_guard lock(mutex_);
    ledger_ = std::move(ledger);
    absent_.clear();
    ++generation_;
  }

  // How many "not stored" answers are kept.
  std::size_t absent_answers() const {
    std::lock_guard lock(mutex_);
    return absent_.size();
  }

  static constexpr std::size_t kAbsentAnswersBound = 65'536;

 private:
  mutable runtime::CheckedMutex<std::mutex> mutex_{"ledger"};
  chain::Ledger ledger_;
  // The keys (chain::stored_hash_key) of the hashes the store answered "not stored" for.
  chain::StoredKeys absent_;
  std::uint64_t generation_ = 0;  // one more at each replace
};

}  // namespace node
