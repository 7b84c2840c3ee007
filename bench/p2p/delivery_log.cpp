/*
 * Turns the raw publish and arrival times of each batch into a span and running totals. add_batch
 * lays the arrivals out as a table by subscriber and message, then walks it message by message;
 * report summarises what all batches so far have added up.
 */
#include "bench/p2p/delivery_log.hpp"

#include <algorithm>
#include <optional>

namespace bench {

std::int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::chrono::duration<double> DeliveryLog::add_batch(
    std::uint64_t first, const std::vector<std::int64_t>& sent,
    const std::vector<std::vector<Arrival>>& received) {
  // arrival[subscriber][message]: the first arrival of each message of the batch.
  std::vector<std::vector<std::optional<std::int64_t>>> arrival(
      received.size(), std::vector<std::optional<std::int64_t>>(sent.size()));
  for (std::size_t subscriber = 0; subscriber < received.size(); ++subscriber) {
    for (const auto& one : received[subscriber]) {
      // Arrivals from outside the batch count for nothing, not even as duplicates: with first 100
      // and 100 sent, 99 and 200 are skipped and 199 fills slot 99.
      if (one.sequence < first || one.sequence - first >= sent.size()) {
        continue;
      }
      auto& slot = arrival[subscriber][one.sequence - first];
      if (slot) {
        ++duplicates_;
      } else {
        slot = one.at_ns;
      }
    }
  }
  std::optional<std::int64_t> last;
  for (std::size_t message = 0; message < sent.size(); ++message) {
    // With no subscribers this holds for every message: all count as delivered, but no latency is
    // added and the span is zero.
    const bool everywhere = std::ranges::all_of(
        arrival, [&](const auto& subscriber) { return subscriber[message].has_value(); });
    if (!everywhere) {
      ++lost_;
      continue;
    }
    ++delivered_;
    for (const auto& subscriber : arrival) {
      latencies_ns_.push_back(*subscriber[message] - sent[message]);
      last = std::max(last.value_or(*subscriber[message]), *subscriber[message]);
    }
  }
  if (!last || sent.empty()) {
    return std::chrono::duration<double>::zero();
  }
  // Counts from the batch's first publish even if that message was lost.
  return std::chrono::nanoseconds(*last - sent.front());
}

void DeliveryLog::report(benchmark::State& state) const {
  // The library divides by its measured time, so the caller must pass each span to
  // SetIterationTime under manual timing.
  state.counters["msgs/s"] =
      benchmark::Counter(static_cast<double>(delivered_), benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(lost_);
  state.counters["dups"] = static_cast<double>(duplicates_);
  if (latencies_ns_.empty()) {
    return;
  }
  auto sorted = latencies_ns_;
  std::ranges::sort(sorted);
  // The rank rounds down: of 300 latencies, p99 reads index 299 * 99 / 100 = 296.
  const auto percentile = [&](std::size_t per_cent) {
    return static_cast<double>(sorted[(sorted.size() - 1) * per_cent / 100]) / 1000.0;
  };
  state.counters["p50_us"] = percentile(50);
  state.counters["p99_us"] = percentile(99);
}

}  // namespace bench
