#pragma once
// The gossip deliveries of one benchmark run, batch by batch: when each message was published
// and when each subscriber received it, all on the machine's monotonic clock. Only messages
// that reached every subscriber count as delivered; their latency is taken on each subscriber.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

struct Arrival {
  std::uint64_t sequence;
  std::int64_t at_ns;
};

// Nanoseconds of the monotonic clock (CLOCK_MONOTONIC, which js's process.hrtime reads too).
std::int64_t monotonic_ns();

class DeliveryLog {
 public:
  // Messages `first`, `first` + 1, ... were published at the times in `sent`; `received` holds
  // each subscriber's arrivals. Answers the batch's span, from the first publish to the last
  // arrival of a message every subscriber got (zero when none got one).
  std::chrono::duration<double> add_batch(std::uint64_t first,
                                          const std::vector<std::int64_t>& sent,
                                          const std::vector<std::vector<Arrival>>& received);

  // Sets the counters: "msgs/s" (delivered messages over the spans), "p50_us" and "p99_us"
  // (publish to arrival), "lost" (messages some subscriber missed) and "dups" (arrivals of a
  // message a subscriber had already received).
  void report(benchmark::State& state) const;

 private:
  std::vector<std::int64_t> latencies_ns_;
  std::int64_t delivered_ = 0;
  std::int64_t lost_ = 0;
  std::int64_t duplicates_ = 0;
};

}  // namespace bench
