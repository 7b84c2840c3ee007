#pragma once
// The probe with which the node benchmarks measure the loop's command latency: it is handed the
// loop's command sender, sends StartLeaderTimer commands one at a time, and the loop's wrapped
// command handler records the time from each send to its handling.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/runtime/channel.hpp"
#include "src/node/loop/node_command.hpp"

namespace bench_node {

class CommandProbe {
 public:
  using Clock = std::chrono::steady_clock;

  // Called from the loop once its command sender exists; wait_for_sender() returns after it.
  void take_sender(const runtime::Sender<node::NodeCommand>& commands) {
    {
      std::lock_guard lock(mutex_);
      commands_.emplace(commands);
    }
    have_sender_.set_value();
  }
  void wait_for_sender() { have_sender_future_.wait(); }

  // Called from the loop's command handler for each probe command it handles.
  void handled() {
    std::lock_guard lock(mutex_);
    latencies_.push_back(Clock::now() - sent_at_);
  }

  // Sends one probe command and waits until the loop has handled it, then pauses 2 ms so the
  // probe itself is no load.
  void round_trip() {
    std::size_t before = 0;
    {
      std::lock_guard lock(mutex_);
      before = latencies_.size();
      sent_at_ = Clock::now();
      (void)commands_->send(node::StartLeaderTimer{});
    }
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (latencies_.size() > before) {
          break;
        }
      }
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // Lets go of the sender and reports p50, p99 and the number of probes as counters.
  void report(benchmark::State& state) {
    std::vector<Clock::duration> latencies;
    {
      std::lock_guard lock(mutex_);
      latencies = latencies_;
      commands_.reset();
    }
    if (latencies.empty()) {
      return;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto micros = [](Clock::duration d) {
      return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    state.counters["p50_us"] = micros(latencies[latencies.size() / 2]);
    state.counters["p99_us"] = micros(latencies[latencies.size() * 99 / 100]);
    state.counters["probes"] = static_cast<double>(latencies.size());
  }

 private:
  std::mutex mutex_;
  std::optional<runtime::Sender<node::NodeCommand>> commands_;
  std::promise<void> have_sender_;
  std::future<void> have_sender_future_ = have_sender_.get_future();
  std::vector<Clock::duration> latencies_;
  Clock::time_point sent_at_;
};

}  // namespace bench_node
