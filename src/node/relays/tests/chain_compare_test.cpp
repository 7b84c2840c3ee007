/*
 * Checks `compare_with_relay` on hand-built chains that need no store or network. The helpers
 * build blocks whose hash is a fork letter and a number, so "a10" and "b10" are rival blocks of
 * one height, and link each block to the one before it. Chains are written oldest first, and the
 * node's own is reversed just before the call. One test walks a table of verdicts, the other
 * checks which transactions an off-chain node gets back.
 */
#include "src/node/relays/chain_compare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace node {
namespace {

using Verdict = ChainComparison::Verdict;

records::Transaction transaction(const std::string& hash) {
  records::Transaction made;
  made.hash = hash;
  return made;
}

// Block `number` of a chain named `fork` (two forks share no hash), after `previous`.
records::Block block(std::int64_t number, char fork, std::string previous,
                     std::vector<std::string> transactions = {}) {
  records::Block made;
  made.header.number = number;
  made.header.hash = std::string(1, fork) + std::to_string(number);
  made.header.previous = std::move(previous);
  for (auto& hash : transactions) made.body.transactions.push_back(transaction(hash));
  return made;
}

// Blocks from..to of fork `fork`, whose block `from` follows `previous`, oldest first.
std::vector<records::Block> chain(std::int64_t from, std::int64_t to, char fork,
                                  std::string previous) {
  std::vector<records::Block> blocks;
  for (std::int64_t number = from; number <= to; ++number) {
    // Fork 'a' at number 3 gets the hash "a3" and one transaction, "at3"; `previous` then takes
    // that hash so the next block links to it.
    blocks.push_back(
        block(number, fork, previous, {std::string(1, fork) + "t" + std::to_string(number)}));
    previous = blocks.back().header.hash;
  }
  return blocks;
}

std::vector<records::Block> newest_first(std::vector<records::Block> blocks) {
  std::ranges::reverse(blocks);
  return blocks;
}

// Appends `b` as it is, so the first block of `b` must already name the last hash of `a` for the
// result to be linked.
std::vector<records::Block> joined(std::vector<records::Block> a,
                                   const std::vector<records::Block>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  std::string name;
  std::vector<records::Block> relay;  // oldest first
  std::vector<records::Block> own;    // oldest first
  Verdict verdict;
  // Stays 0 unless both sides hold a block at one number with different hashes.
  std::int64_t differs_at = 0;
};

TEST(ChainCompare, EachVerdictFromTheBlocksBothSidesHold) {
  const auto common = chain(1, 10, 'a', "genesis");
  const std::string tip = common.back().header.hash;
  // The common part is a1 to a10. Where both sides hold number 11 but as b11 and c11, `differs_at`
  // is 11. A relay reply starting at 14 leaves 11 to 13 unseen, so the node counts as off chain
  // even on the same fork letter, with 0 because no number is held by both.
  const std::vector<Case> cases = {
      {"the same chain", common, common, Verdict::kSame},
      {"the relay holds nothing", {}, common, Verdict::kSame},
      {"the node holds nothing", common, {}, Verdict::kBehind},
      {"the relay has more", joined(common, chain(11, 12, 'a', tip)), common, Verdict::kBehind},
      {"the node has more", common, joined(common, chain(11, 12, 'a', tip)), Verdict::kAhead},
      {"another block at the node's newest number", joined(common, chain(11, 13, 'b', tip)),
       joined(common, chain(11, 11, 'c', tip)), Verdict::kOffChain, 11},
      {"the node's own blocks past the relay's, from another at a number both hold",
       joined(common, chain(11, 11, 'b', tip)), joined(common, chain(11, 14, 'c', tip)),
       Verdict::kOffChain, 11},
      {"a reply that starts past the node's newest block and follows it", chain(11, 12, 'a', tip),
       common, Verdict::kBehind},
      {"a reply that starts past the node's newest block and does not follow it",
       chain(11, 12, 'b', "elsewhere"), common, Verdict::kOffChain, 0},
      {"a reply that starts well past the node's newest block", chain(14, 15, 'a', "a13"), common,
       Verdict::kOffChain, 0},
      {"a reply that lies before the node's blocks", chain(1, 3, 'a', "genesis"),
       chain(8, 10, 'a', "a7"), Verdict::kAhead},
  };
  for (const Case& c : cases) {
    const auto compared = compare_with_relay(c.relay, newest_first(c.own));
    EXPECT_EQ(compared.verdict, c.verdict) << c.name;
    EXPECT_EQ(compared.differs_at, c.differs_at) << c.name;
  }
}

// What the node's blocks past the fork hold goes back to the mempool, but what the relay's
// chain holds too, and each transaction once.
TEST(ChainCompare, AnOffChainNodeReturnsTheTransactionsTheRelayLacks) {
  const auto common = chain(1, 5, 'a', "genesis");
  const std::string tip = common.back().header.hash;
  auto relay = joined(common, {block(6, 'b', tip, {"shared", "theirs"})});
  // The relay's b6 already holds "shared", so that one is dropped; "mine" is in both c6 and c7 but
  // comes back once, which leaves "mine" and "later".
  auto own = joined(
      common, {block(6, 'c', tip, {"mine", "shared"}), block(7, 'c', "c6", {"mine", "later"})});
  const auto compared = compare_with_relay(relay, newest_first(own));
  ASSERT_EQ(compared.verdict, Verdict::kOffChain);
  EXPECT_EQ(compared.differs_at, 6);
  std::vector<std::string> hashes;
  for (const auto& t : compared.not_in_relay_chain) hashes.push_back(t.hash);
  EXPECT_EQ(hashes, (std::vector<std::string>{"mine", "later"}));
}

}  // namespace
}  // namespace node
