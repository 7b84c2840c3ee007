// Who makes the next block. The rule is the same on every node: the validator of "validators"
// with the smallest `waiting` (the number of the last block it made); among several with that
// value, the one whose score, the SHA-256 hex of the newest block's hash text followed by its
// peer id text, is smallest; when no smallest 64-bit `waiting` exists, the node itself.
//
// And how long a leader is given: 30 to 59 seconds, folded from the newest block's hash, so
// every node that holds the same newest block waits the same time.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/records/network.hpp"

namespace chain {

namespace errors {
inline constexpr std::string_view kAggregation = "Failed to execute aggregation pipeline";
inline constexpr std::string_view kAggregationResult = "Failed to read aggregation result";
inline constexpr std::string_view kQueryCandidates =
    "Error querying validators with minimum waiting for leader selection";
inline constexpr std::string_view kNoLeader = "No leader could be chosen";
}  // namespace errors

// Why no leader was chosen: the kind callers branch on; text() is its errors:: text.
struct ChoiceFailure {
  enum class Kind { kAggregation, kAggregationResult, kQueryCandidates, kNoLeader };
  Kind kind;
  std::string_view text() const;
};

// The status leader choice emits when the smallest `waiting` names no validator any more.
inline constexpr std::string_view kNoEligibleValidators =
    "No eligible validators found for leader selection";

struct LeaderChoice {
  records::PeerId leader;
  std::string last_block_hash;  // the newest block's header hash, "" without a block
};

// Reads the smallest `waiting` and its validators and picks the leader after the newest block,
// whose header hash the caller keeps ("" without a block), writing the choice's log lines.
// Blocks on the database (the node runs it through its offload). Fails with one of the kinds
// above, touching nothing.
std::expected<LeaderChoice, ChoiceFailure> select_next_leader(const mongo::Database& db,
                                                              const records::PeerId& own_peer_id,
                                                              std::string_view newest_hash);

struct ScorePair {
  std::string score;
  records::PeerId peer_id;
};
// One pair per candidate, in the candidates' order.
std::vector<ScorePair> candidate_scores(const std::vector<records::Validator>& candidates,
                                        std::string_view last_block_hash);

// The text read two characters at a time as base-16 bytes (an odd last character alone). A
// chunk that is no hexadecimal number reads as 0, so a damaged hash still gives a wait.
std::vector<std::uint8_t> hex_to_bytes(std::string_view text);

// 30 plus the fold h = h * 31 + byte (wrapping at 2^64) of the hash's bytes, modulo 30; 30 for
// no bytes.
std::uint64_t leader_wait_secs(std::string_view last_block_hash);

}  // namespace chain
