#pragma once
// Probes a connection whose peer has gone: three reads, then writes until three have failed,
// each bounded so that an operation stuck on a dead socket shows as hung instead of holding the
// test.

#include <array>
#include <chrono>
#include <vector>

#include "platform/p2p/core/connection.hpp"
#include "platform/runtime/sleep.hpp"

namespace p2p::testing {

struct DeadConnectionProbe {
  bool hung = false;
  std::vector<Result<std::size_t>> reads;
  int write_failures = 0;
};

inline Awaitable<DeadConnectionProbe> probe_dead_connection(ByteStream& connection) {
  constexpr auto kPatience = std::chrono::seconds(5);
  DeadConnectionProbe probe;
  std::array<std::uint8_t, 64> buffer{};
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto got = co_await runtime::with_timeout(kPatience, connection.read_some(buffer));
    if (!got) {
      probe.hung = true;
      co_return probe;
    }
    probe.reads.push_back(std::move(*got));
  }
  const std::vector<std::uint8_t> chunk(64 * 1024, 7);
  for (int attempt = 0; attempt < 100 && probe.write_failures < 3; ++attempt) {
    auto written = co_await runtime::with_timeout(kPatience, connection.write_all(chunk));
    if (!written) {
      probe.hung = true;
      co_return probe;
    }
    probe.write_failures += written->has_value() ? 0 : 1;
  }
  co_return probe;
}

}  // namespace p2p::testing
