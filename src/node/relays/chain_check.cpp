/*
 * Asks the relay for its chain and judges the reply, with two marks in SyncState linking the
 * halves: when the question went out, and the hash of a block dropped past the next one.
 * ask_relay_chain sets them, awaits_relay_chain reads the first to tell this reply from the run's
 * handshake, and on_relay_chain clears both before it compares. A returned StopReason ends the
 * run; std::nullopt lets it go on.
 */
#include "src/node/relays/chain_check.hpp"

#include <algorithm>

#include "src/base/write_log.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/relays/chain_compare.hpp"
#include "src/store/blocks.hpp"

namespace node {
namespace {

using Verdict = ChainComparison::Verdict;

// Made outside the coroutine: g++ 12 frees the texts of a braced temporary made inside one twice.
records::NodeRequest chain_request() {
  return records::NodeRequest{records::HandshakeRequest{std::string(texts::kHandshakeText)}};
}

StopReason start_over(std::vector<records::Transaction> returned) {
  return StopReason{StopReason::Cause::kOffChain, std::string(texts::kFirstBlockNotMatch),
                    std::move(returned)};
}

// `newest` says whether the newest block stands last: true reads the back (the relay's list),
// false the front (our own). Both calls below therefore give the newest number.
std::string number_text(std::span<const records::Block> blocks, bool newest) {
  if (blocks.empty()) {
    return "none";
  }
  return std::to_string((newest ? blocks.back() : blocks.front()).header.number);
}

}  // namespace

Awaitable<void> ask_relay_chain(LoopState& state, SyncState& sync, RelayChainQuestion question) {
  // Stored before the checks that may return early, so a hash noted while a question is out still
  // counts when its reply comes. A question without a hash leaves an earlier one in place.
  if (question.dropped_ahead) {
    sync.dropped_ahead = std::move(question.dropped_ahead);
  }
  const auto now = std::chrono::steady_clock::now();
  if (!state.current_relay.peerid ||
      (sync.relay_chain_asked && now - *sync.relay_chain_asked < kRelayChainSpacing)) {
    co_return;
  }
  base::write_log(question.why + ": asking the relay for its chain");
  // Set before the send can suspend, so that a question raised meanwhile already sees this one.
  sync.relay_chain_asked = now;
  co_await send_request(state, *state.current_relay.peerid, chain_request());
}

bool awaits_relay_chain(const SyncState& sync) {
  return sync.synced && sync.relay_chain_asked.has_value();
}

Awaitable<std::optional<StopReason>> on_relay_chain(LoopState& state, SyncState& sync,
                                                    records::Handshake reply) {
  sync.relay_chain_asked.reset();
  const std::optional<std::string> dropped = std::exchange(sync.dropped_ahead, std::nullopt);
  if (reply.status == texts::kHandshakeErrorStatus) {
    co_return std::nullopt;
  }
  auto read_own = [db = state.in.db] { return store::newest_blocks(db, 0, kComparedBlocks); };
  store::BlockList own = co_await state.in.offload.run(read_own);
  // Must come before the comparison: an empty list would compare as kBehind, and a dropped hash
  // found in the reply would then end the run.
  if (own.failure) {
    base::write_log("The relay's chain is not compared: " + own.failure->text);
    co_return std::nullopt;
  }
  ChainComparison compared = compare_with_relay(reply.blocks, own.blocks);
  const std::string numbers = "our newest block " + number_text(own.blocks, false) +
                              ", the relay's " + number_text(reply.blocks, true);
  switch (compared.verdict) {
    case Verdict::kOffChain:
      base::write_log("Our chain is not the relay's from block " +
                      std::to_string(compared.differs_at) + " (" + numbers +
                      "): starting over from the relay's chain with " +
                      std::to_string(compared.not_in_relay_chain.size()) + " of our transactions");
      co_return start_over(std::move(compared.not_in_relay_chain));
    case Verdict::kBehind:
      // Being behind is not enough to start over; the relay must also hold the very block we
      // dropped. No block of ours was found to differ, so no transactions are carried over.
      if (dropped && std::ranges::any_of(reply.blocks, [&](const records::Block& block) {
            return block.header.hash == *dropped;
          })) {
        base::write_log("We dropped a block the relay's chain holds (" + numbers +
                        "): starting over from the relay's chain");
        co_return start_over({});
      }
      break;
    case Verdict::kSame:
    case Verdict::kAhead:
      break;
  }
  base::write_log("Our chain is the relay's (" + numbers + ")");
  co_return std::nullopt;
}

}  // namespace node
