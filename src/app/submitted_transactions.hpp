#pragma once
// The hashes of the transactions this program submitted and the service took, so that a new
// transfer never takes the hash of one of them: its salt is drawn again instead
// (wallet::Freshness). Two transactions share a hash only when their data is the same, its `from`
// included, which only the sender's wallet signs for; so the stored or pending transaction a
// transfer of this wallet can meet is one this wallet made before, and the ones this program
// sent are those it meets in practice (a repeated payment of the same value to the same
// wallet). Holds at most KnownHashes::kCap hashes (about 45 MB at its cap, 45 bytes a
// transaction; a person's sends never come near it), the oldest going first.
//
// Thread safety: any thread, at once (the sends run as tasks of their own).

#include <mutex>
#include <string_view>

#include "src/node/loop/known_hashes.hpp"

namespace app {

class SubmittedTransactions {
 public:
  void add(std::string_view hash) {
    std::lock_guard lock(mutex_);
    hashes_.push_back(hash);
  }
  bool contains(std::string_view hash) const {
    std::lock_guard lock(mutex_);
    return hashes_.contains(hash);
  }

 private:
  mutable std::mutex mutex_;  // alone: nothing else is locked while it is held
  node::KnownHashes hashes_;
};

}  // namespace app
