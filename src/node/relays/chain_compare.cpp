/*
 * Compares two runs of blocks by number and hash and returns a verdict. The node's blocks are
 * walked from the newest down to the first one the relay shares; a mismatch on the way means
 * kOffChain, and otherwise the newest numbers decide. The result depends on the order of both
 * lists, which is taken as given and not checked.
 */
#include "src/node/relays/chain_compare.hpp"

#include <map>
#include <set>
#include <string>

namespace node {
namespace {

using Verdict = ChainComparison::Verdict;

// The transactions of `own` (newest first) numbered at least `from` that `relay` does not hold,
// oldest first, each once.
std::vector<records::Transaction> left_out(std::span<const records::Block> relay,
                                           std::span<const records::Block> own, std::int64_t from) {
  // Starts with the relay's hashes and then takes in each transaction copied out, so one failed
  // insert covers both "the relay has it" and "already listed".
  std::set<std::string> held;
  for (const records::Block& block : relay) {
    for (const records::Transaction& transaction : block.body.transactions) {
      held.insert(transaction.hash);
    }
  }
  std::vector<records::Transaction> out;
  for (auto block = own.rbegin(); block != own.rend(); ++block) {
    if (block->header.number < from) {
      continue;
    }
    for (const records::Transaction& transaction : block->body.transactions) {
      if (held.insert(transaction.hash).second) {
        out.push_back(transaction);
      }
    }
  }
  return out;
}

ChainComparison off_chain(std::span<const records::Block> relay,
                          std::span<const records::Block> own, std::int64_t differs_at) {
  return ChainComparison{Verdict::kOffChain, differs_at, left_out(relay, own, differs_at)};
}

}  // namespace

ChainComparison compare_with_relay(std::span<const records::Block> relay_oldest_first,
                                   std::span<const records::Block> own_newest_first) {
  if (relay_oldest_first.empty()) {
    return {};
  }
  if (own_newest_first.empty()) {
    return {Verdict::kBehind, 0, {}};
  }
  // Points at hashes inside the relay's blocks, so the map must not outlive them.
  std::map<std::int64_t, const std::string*> relay_hashes;
  for (const records::Block& block : relay_oldest_first) {
    relay_hashes.emplace(block.header.number, &block.header.hash);
  }
  const std::int64_t own_newest = own_newest_first.front().header.number;
  const std::int64_t relay_newest = relay_oldest_first.back().header.number;
  std::optional<std::int64_t> differs_at;
  bool common = false;
  // Each mismatch overwrites differs_at with a lower number. With our blocks 12, 11, 10 and the
  // relay's 8 to 12, differing at 12 and 11 but equal at 10, the walk stops at 10 and leaves 11.
  for (const records::Block& block : own_newest_first) {
    const auto relay_hash = relay_hashes.find(block.header.number);
    if (relay_hash == relay_hashes.end()) {
      continue;
    }
    if (*relay_hash->second == block.header.hash) {
      common = true;
      break;
    }
    differs_at = block.header.number;
  }
  if (differs_at) {
    return off_chain(relay_oldest_first, own_newest_first, *differs_at);
  }
  if (!common) {
    // No number in common: the relay's blocks either follow the node's newest or lie past it.
    const records::Block& relay_first = relay_oldest_first.front();
    if (relay_first.header.number > own_newest) {
      // With our newest at 20, a relay list starting at 21 whose `previous` is our hash merely
      // continues our chain. One starting at 25, or at 21 with another `previous`, is off chain,
      // and from 0 on all our blocks are searched for transactions.
      if (relay_first.header.number == own_newest + 1 &&
          relay_first.header.previous == own_newest_first.front().header.hash) {
        return {Verdict::kBehind, 0, {}};
      }
      return off_chain(relay_oldest_first, own_newest_first, 0);
    }
    // The relay's blocks lie before the node's blocks handed in: nothing tells them apart.
    return {Verdict::kAhead, 0, {}};
  }
  // From here the highest number both hold has matched: our 12 against the relay's 10 is kAhead,
  // the reverse kBehind.
  if (own_newest > relay_newest) {
    return {Verdict::kAhead, 0, {}};
  }
  if (own_newest < relay_newest) {
    return {Verdict::kBehind, 0, {}};
  }
  return {};
}

}  // namespace node
