#pragma once
// What each sender's pending transactions spend, as the mempool task took them in. An entry whose
// transaction has left the mempool (a block took it, block making dropped it) still counts until
// its sender's list is pruned, which a refusal for funds does before it stands: so the usual
// intake costs one lookup, and what counts too much only ever delays a refusal's last word.
//
// Bounded: a sender the chain funds well is never refused, so its list would grow by one entry
// with every transaction it ever sent (about 150 bytes each, for the node's whole run). Once the
// entries outnumber twice the mempool's transactions and kSweepSlack more, every list is pruned
// against the mempool: what is left is at most one entry per pending transaction, and the next
// sweep comes only after as many intakes again, so a sweep costs one lookup per intake on the
// whole. At most 2 x the mempool's limit + kSweepSlack entries are held (about 3 MB at the
// default limit).
//
// Not thread-safe: the mempool task's own.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/concurrent_map.hpp"
#include "src/chain/ledger.hpp"
#include "src/records/transaction.hpp"

namespace node {

class PendingSpends {
 public:
  static constexpr std::size_t kSweepSlack = 1'024;

  // What `sender`'s entries spend together (zero at 12 places when it has none).
  records::Amount of(const records::WalletAddress& sender) const;
  // Drops `sender`'s entries that `mempool` no longer holds.
  void prune(const records::WalletAddress& sender,
             const runtime::ConcurrentMap<records::Transaction>& mempool);
  // Counts what `transaction` spends for its sender (nothing when the sum leaves the decimal
  // range), then sweeps when the entries have come to outnumber the mempool as above.
  void add(const records::Transaction& transaction,
           const runtime::ConcurrentMap<records::Transaction>& mempool);
  // The entries held, over every sender.
  std::size_t size() const { return entries_; }

 private:
  struct Spend {
    std::string hash;
    records::Amount amount;
  };
  struct Sender {
    records::Amount total;
    std::vector<Spend> spends;
  };
  static records::Amount zero();
  // Prunes the list of `found`, erasing the sender when nothing is left; the next position.
  using Senders = std::unordered_map<records::WalletAddress, Sender, chain::WalletKeyHash>;
  Senders::iterator prune(Senders::iterator found,
                          const runtime::ConcurrentMap<records::Transaction>& mempool);

  Senders spends_;
  std::size_t entries_ = 0;
};

}  // namespace node
