#pragma once
// Two or more hosts of the standard stack with ping, on one pool, over loopback TCP.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/p2p/host/standard_stack.hpp"
#include "platform/p2p/ping/host_behaviour.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace p2p::testing {

using runtime::testing::run_blocking;

// The default settings, with negotiations limited to `limit`.
inline HostConfig negotiating_within(std::chrono::seconds limit,
                                     std::size_t dial_concurrency = HostConfig{}.dial_concurrency) {
  HostConfig config;
  config.negotiation_timeout = limit;
  config.dial_concurrency = dial_concurrency;
  return config;
}

inline std::unique_ptr<Host> make_host(runtime::ThreadPool& pool, HostConfig config = {}) {
  auto parts = standard_host_parts(pool.executor(), Keypair::generate(), config);
  parts.behaviours.push_back(std::make_shared<ping::HostBehaviour>());
  return std::make_unique<Host>(pool.executor(), std::move(parts));
}

inline Multiaddr listen_on_loopback(runtime::ThreadPool& pool, Host& host) {
  auto bound = run_blocking(pool, host.listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0")));
  EXPECT_TRUE(bound.has_value());
  return bound->front().with({MultiaddrProtocol::kP2p, host.local_peer()});
}

// The first event of type E, skipping others (bounded, so a missing event fails the test).
template <class E>
std::optional<E> next_event_of(runtime::ThreadPool& pool, Host& host) {
  return run_blocking(pool, [](Host& h) -> Awaitable<std::optional<E>> {
    for (int i = 0; i < 50; ++i) {
      auto event = co_await runtime::with_timeout(std::chrono::seconds(20), h.next_event());
      if (!event) {
        co_return std::nullopt;
      }
      if (auto* wanted = std::get_if<E>(&*event)) {
        co_return std::move(*wanted);
      }
    }
    co_return std::nullopt;
  }(host));
}

// The next behaviour event of a behaviour of type `Typed` (a TypedBehaviour whose events are a
// variant) that holds a `Wanted`, skipping every other event (bounded, so a missing event fails
// the test).
template <class Typed, class Wanted>
std::optional<Wanted> next_behaviour_event(runtime::ThreadPool& pool, Host& host) {
  for (int i = 0; i < 50; ++i) {
    auto event = next_event_of<BehaviourEvent>(pool, host);
    if (!event) {
      return std::nullopt;
    }
    if (const auto* payload = Typed::event_of(*event)) {
      if (const auto* wanted = std::get_if<Wanted>(payload)) {
        return *wanted;
      }
    }
  }
  return std::nullopt;
}

inline std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads a stream to its end.
inline Awaitable<Result<std::vector<std::uint8_t>>> read_to_end(ByteStream& stream) {
  std::vector<std::uint8_t> all;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    auto got = co_await stream.read_some(buffer);
    if (!got) {
      co_return std::unexpected(got.error());
    }
    if (*got == 0) {
      co_return all;
    }
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

inline constexpr std::string_view kEcho = "/test/echo/1.0.0";

// Answers every stream of kEcho with what it read, then closes it.
inline runtime::TaskHandle serve_echo(runtime::ThreadPool& pool, Host& host) {
  return runtime::spawn(pool.executor(),
                        [](runtime::Receiver<InboundStream> inbound,
                           boost::asio::any_io_executor ex) -> Awaitable<void> {
                          while (auto next = co_await inbound.recv()) {
                            runtime::spawn(
                                ex, [](std::unique_ptr<MuxedStream> stream) -> Awaitable<void> {
                                  auto all = co_await read_to_end(*stream);
                                  if (all) {
                                    co_await stream->write_all(*all);
                                  }
                                  co_await stream->close();
                                }(std::move(next->stream)));
                          }
                        }(host.accept_streams(std::string(kEcho)), pool.executor()));
}

inline Awaitable<Result<std::vector<std::uint8_t>>> echo_through(
    Host& host, PeerId peer, std::vector<std::uint8_t> payload) {
  auto stream = co_await host.open_stream(peer, std::string(kEcho));
  if (!stream) {
    co_return std::unexpected(stream.error());
  }
  if (auto sent = co_await (*stream)->write_all(payload); !sent) {
    co_return std::unexpected(sent.error());
  }
  co_await (*stream)->close();
  co_return co_await read_to_end(**stream);
}

inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  }
  return bytes;
}

}  // namespace p2p::testing
