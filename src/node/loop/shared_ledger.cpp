/*
 * Spares the store repeated questions: unanswered picks the hashes still open, note_answers files
 * the reply, and apply moves booked hashes out of the absent set.
 */
#include "src/node/loop/shared_ledger.hpp"

#include "src/chain/kept_ledger.hpp"

namespace node {

SharedLedger::Questions SharedLedger::unanswered(std::span<const std::string_view> hashes) const {
  std::lock_guard lock(mutex_);
  Questions questions{{}, generation_};
  if (ledger_.holds_every_hash()) return questions;
  for (std::string_view hash : hashes) {
    if (!ledger_.holds(hash) && !absent_.contains(chain::stored_hash_key(hash))) {
      questions.hashes.push_back(hash);
    }
  }
  return questions;
}

std::expected<void, decimal::Error> SharedLedger::apply(const records::Block& block) {
  std::lock_guard lock(mutex_);
  auto applied = ledger_.apply(block);
  if (applied) {
    for (std::string_view hash : chain::booked_hashes(block)) {
      absent_.erase(chain::stored_hash_key(hash));
    }
  }
  return applied;
}

void SharedLedger::note_answers(const Questions& asked, const std::set<std::string>& stored) {
  std::lock_guard lock(mutex_);
  for (const std::string& hash : stored) ledger_.note_stored(hash);
  // A question picked at generation 3 and answered at 4 adds nothing to absent_, so its missing
  // hashes can be asked about again.
  if (asked.generation != generation_) return;
  for (std::string_view hash : asked.hashes) {
    if (stored.contains(std::string(hash))) continue;
    // The whole set is cleared at once: with 65,536 answers held, the next is stored alone.
    if (absent_.size() >= kAbsentAnswersBound) absent_.clear();
    absent_.insert(chain::stored_hash_key(hash));
  }
}

}  // namespace node
