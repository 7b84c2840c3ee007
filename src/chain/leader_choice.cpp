/*
 * Picks the leader of the next block from the validators in the database, and turns a block hash
 * into a waiting time. select_next_leader stops at the first step that settles the choice: without
 * a minimum it names the node itself, a single candidate is taken unscored, and only several are
 * hashed and sorted. The minimum and its candidates come from two separate reads, so the
 * validators can change in between. leader_wait_secs needs no database and depends on the hash
 * text alone.
 */
#include "src/chain/leader_choice.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/crypto/sha.hpp"
#include "src/base/write_log.hpp"
#include "src/store/validators.hpp"

namespace chain {
namespace {

// In seconds: the shortest wait, and the whole wait when the hash is empty.
constexpr std::uint64_t kLeaderWaitBase = 30;

std::unexpected<ChoiceFailure> fail(ChoiceFailure::Kind kind) {
  return std::unexpected(ChoiceFailure{kind});
}

// The smallest `waiting` when the aggregation gives one as an Int64; anything else is no
// minimum.
std::expected<std::optional<std::int64_t>, ChoiceFailure> smallest_waiting(
    const mongo::Database& db) {
  auto minimum = store::smallest_waiting(db);
  if (!minimum) {
    // A query that could not run is told apart from an answer that could not be read; every kind
    // but kQuery counts as the latter.
    return fail(minimum.error().kind == store::ErrorKind::kQuery
                    ? ChoiceFailure::Kind::kAggregation
                    : ChoiceFailure::Kind::kAggregationResult);
  }
  if (minimum->unreadable) {
    base::write_log("Warning: Could not get valid minWaiting value from aggregation");
  }
  return minimum->value;
}

// The validators whose `waiting` is `minimum`, in the order the server gives them. A cursor that
// fails ends the list with what was read; a document that is no Validator is left out with a
// log line, since a candidate without a peer id cannot lead.
std::expected<std::vector<records::Validator>, ChoiceFailure> candidates_at(
    const mongo::Database& db, std::int64_t minimum) {
  auto found = store::validators_waiting(db, minimum);
  if (!found) return fail(ChoiceFailure::Kind::kQueryCandidates);
  for (const store::ReadError& refusal : found->refusals) {
    base::write_log("Skipping unreadable validator in leader selection: " + refusal.message);
  }
  return std::move(found->read);
}

}  // namespace

std::string_view ChoiceFailure::text() const {
  switch (kind) {
    case Kind::kAggregation:
      return errors::kAggregation;
    case Kind::kAggregationResult:
      return errors::kAggregationResult;
    case Kind::kQueryCandidates:
      return errors::kQueryCandidates;
    case Kind::kNoLeader:
      return errors::kNoLeader;
  }
  // Each Kind returns above, so this point is reached only with a value outside the enum, which is
  // undefined behaviour. A new Kind needs its own case.
  std::unreachable();
}

std::expected<LeaderChoice, ChoiceFailure> select_next_leader(const mongo::Database& db,
                                                              const records::PeerId& own_peer_id,
                                                              std::string_view newest_hash) {
  std::string last_hash{newest_hash};
  if (last_hash.empty()) {
    base::write_log("Warning: Last block hash is None, using empty string");
  } else {
    base::write_log("Last block hash: " + last_hash);
  }

  auto minimum = smallest_waiting(db);
  if (!minimum) return std::unexpected(minimum.error());
  // The outer optional-like layer was the failure, checked above; this inner one says that there
  // is no minimum, which is a valid answer and not an error.
  if (!*minimum) return LeaderChoice{own_peer_id, std::move(last_hash)};
  const std::int64_t waiting = **minimum;

  auto candidates = candidates_at(db, waiting);
  if (!candidates) return std::unexpected(candidates.error());
  // The list is also empty when every candidate found was unreadable and left out.
  if (candidates->empty()) return fail(ChoiceFailure::Kind::kNoLeader);
  if (candidates->size() == 1) {
    const records::PeerId& leader = candidates->front().peerid;
    base::write_log("Single eligible validator found as leader: " + leader.to_text() +
                    " with waiting number: " + std::to_string(waiting));
    return LeaderChoice{leader, std::move(last_hash)};
  }
  base::write_log("Multiple eligible validators found, using deterministic selection");
  std::vector<ScorePair> scores = candidate_scores(*candidates, last_hash);
  // Comparing the scores as text orders them as numbers would, because SHA-256 hex texts all have
  // the same length. The stable sort keeps the candidates' order between equal scores, as when one
  // peer id is listed twice.
  std::stable_sort(scores.begin(), scores.end(),
                   [](const ScorePair& a, const ScorePair& b) { return a.score < b.score; });
  base::write_log("Selected leader with PeerId: " + scores.front().peer_id.to_text() +
                  " and waiting number: " + std::to_string(waiting));
  return LeaderChoice{scores.front().peer_id, std::move(last_hash)};
}

std::vector<ScorePair> candidate_scores(const std::vector<records::Validator>& candidates,
                                        std::string_view last_block_hash) {
  std::vector<ScorePair> scores;
  scores.reserve(candidates.size());
  for (const records::Validator& candidate : candidates) {
    // The block hash is part of the text, so the ranking of the same candidates changes from block
    // to block. The order of the two parts and the lack of a separator decide the score; a node
    // that joined them differently would pick another leader.
    const std::string text = std::string{last_block_hash} + candidate.peerid.to_text();
    scores.push_back(ScorePair{crypto::sha256_hex(std::string_view{text}), candidate.peerid});
  }
  return scores;
}

// "1fz" gives two bytes: "1f" is 1 * 16 + 15 = 31, and the lone "z" is 0.
std::vector<std::uint8_t> hex_to_bytes(std::string_view text) {
  auto digit = [](char c) -> std::optional<std::uint8_t> {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve((text.size() + 1) / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::string_view chunk = text.substr(i, 2);
    std::uint8_t value = 0;
    bool valid = true;
    for (char c : chunk) {
      const auto d = digit(c);
      valid = valid && d.has_value();
      value = static_cast<std::uint8_t>(value * 16 + d.value_or(0));
    }
    // One bad character voids the whole chunk: "g1" reads as 0, not as 1.
    bytes.push_back(valid ? value : 0);
  }
  return bytes;
}

std::uint64_t leader_wait_secs(std::string_view last_block_hash) {
  const std::vector<std::uint8_t> bytes = hex_to_bytes(last_block_hash);
  if (bytes.empty()) return kLeaderWaitBase;
  std::uint64_t h = 0;
  // The bytes 1 and 2 (text "0102") fold to 1 and then 1 * 31 + 2 = 33; 33 % 30 is 3, so the wait
  // is 33 seconds. The arithmetic is unsigned, so overflow is well defined and gives the same
  // result on every node.
  for (std::uint8_t b : bytes) h = h * 31 + b;
  return h % 30 + kLeaderWaitBase;
}

}  // namespace chain
