/*
 * Runs real hosts on a thread pool and checks them from outside, with run_blocking driving each
 * coroutine to its end from the test's own thread. One test reads back the settings that a default
 * build carries; the other connects two hosts over loopback and passes a gossip message and a
 * request with its reply between them. Events are pulled from a host one by one through
 * next_node_event, so the order in which a test waits matters. Both tests stop their hosts while
 * the pool still exists.
 */
#include "src/node/peer/peer_host.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace node {
namespace {

using p2p::Bytes;
using runtime::testing::run_blocking;

// Passes neither gossip settings nor a host config, so the tests see the defaults of build_host.
BuiltHost build(runtime::ThreadPool& pool) {
  auto built = run_blocking(pool, build_host(pool.executor()));
  EXPECT_TRUE(built.has_value()) << built.error().text;
  return std::move(*built);
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The loopback address of `built`'s listener, naming its peer.
p2p::Multiaddr loopback_address(const BuiltHost& built) {
  const auto bound = built.host->listen_addresses();
  EXPECT_FALSE(bound.empty());
  // The host asks for port 0, so the real port has to be read from the bound address: component 0
  // is the IP address, component 1 the TCP port.
  const auto port = std::get<std::uint16_t>(bound.front().components()[1].value);
  return *p2p::Multiaddr::from_text("/ip4/127.0.0.1/tcp/" + std::to_string(port) + "/p2p/" +
                                    built.local_peer.to_text());
}

// The first member event of `built` for which `wanted` holds, skipping the others (bounded, so
// a missing event fails the test).
std::optional<NodeBehaviourEvent> next_node_event(
    runtime::ThreadPool& pool, BuiltHost& built,
    std::function<bool(const NodeBehaviourEvent&)> wanted) {
  // The host and the predicate are parameters, which the coroutine frame keeps for itself;
  // captures would live in the temporary closure instead.
  return run_blocking(
      pool,
      [](p2p::Host& host, std::function<bool(const NodeBehaviourEvent&)> match)
          -> p2p::Awaitable<std::optional<NodeBehaviourEvent>> {
        // The bound counts host events of every kind, not just member events: at most 50 of them,
        // each awaited for up to 20 seconds.
        for (int i = 0; i < 50; ++i) {
          auto event = co_await runtime::with_timeout(std::chrono::seconds(20), host.next_event());
          if (!event) {
            co_return std::nullopt;
          }
          // An event that does not match is not kept for a later call, so a test must wait for its
          // events in the order they arrive.
          if (const auto* raised = std::get_if<p2p::BehaviourEvent>(&*event)) {
            if (auto member = node_behaviour_event(*raised); member && match(*member)) {
              co_return member;
            }
          }
        }
        co_return std::nullopt;
      }(*built.host, std::move(wanted)));
}

// Looks through two variants, first for the member's event type, then for one alternative within
// it, and gives null when either does not fit. The pointer reaches into `event` and is valid only
// as long as that lives.
template <class Member, class Alternative>
const Alternative* alternative_of(const NodeBehaviourEvent& event) {
  const auto* member = std::get_if<Member>(&event);
  return member == nullptr ? nullptr : std::get_if<Alternative>(member);
}

TEST(BuildHost, CarriesTheNodeSettings) {
  runtime::ThreadPool pool(2);
  auto built = build(pool);
  const p2p::Host& host = *built.host;
  EXPECT_EQ(built.local_peer, host.local_peer());

  const auto& settings = host.config();
  // About 347 days, so in practice idleness does not close a connection.
  EXPECT_EQ(settings.idle_connection_timeout, std::chrono::seconds(30'000'000));
  EXPECT_EQ(settings.connection_command_buffer, 8192U);
  EXPECT_EQ(settings.connection_event_buffer, 500U);
  EXPECT_EQ(settings.dial_concurrency, 8U);
  EXPECT_EQ(settings.max_negotiating_inbound_streams, 128U);
  // Compared as a vector, so the order in which the protocols are offered is checked too.
  EXPECT_EQ(host.security_protocols(), (std::vector<std::string_view>{"/tls/1.0.0", "/noise"}));
  for (const auto& address : host.listen_addresses()) {
    EXPECT_EQ(address.components().back().protocol, p2p::MultiaddrProtocol::kTcp);
    EXPECT_NE(std::get<std::uint16_t>(address.components().back().value), 0) << address.to_text();
  }

  std::vector<std::string_view> names;
  for (const auto& member : built.behaviour.members()) {
    names.push_back(member->name());
  }
  // The order counts here as well, since the host polls the members in it.
  EXPECT_EQ(names, (std::vector<std::string_view>{"gossipsub", "request_response", "ping"}));

  const auto& gossip = *built.behaviour.gossipsub;
  // The topic is already there without any call by the test: make_node_behaviour subscribes.
  EXPECT_EQ(gossip.topics(), (std::set<std::string>{"Validators"}));
  const auto& g = gossip.config();
  EXPECT_EQ(g.validation_mode, p2p::gossipsub::ValidationMode::kStrict);
  EXPECT_EQ(std::tie(g.mesh_n, g.mesh_n_low, g.mesh_n_high, g.gossip_lazy),
            std::make_tuple(6U, 4U, 10U, 1U));
  EXPECT_DOUBLE_EQ(g.gossip_factor, 0.1);
  EXPECT_EQ(g.heartbeat_initial_delay, std::chrono::seconds(5));
  EXPECT_EQ(g.heartbeat_interval, std::chrono::seconds(1));
  EXPECT_EQ(g.fanout_ttl, std::chrono::seconds(60));
  EXPECT_EQ(g.duplicate_cache_time, std::chrono::seconds(280));
  EXPECT_TRUE(g.flood_publish);
  EXPECT_EQ(g.max_transmit_size, 65536U);
  EXPECT_EQ(std::tie(g.history_length, g.history_gossip), std::make_tuple(5U, 3U));
  // Same data from two authors: one identifier, the first half of SHA-256("abc").
  p2p::gossipsub::Message first{Bytes{1}, bytes_of("abc"), Bytes{1}, "Validators", {}, {}};
  // Differs from the first message in two fields but not in data or topic, so an identifier that
  // took in either differing field would fail below.
  p2p::gossipsub::Message second{Bytes{2}, bytes_of("abc"), Bytes{9}, "Validators", {}, {}};
  const Bytes expected_id{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                          0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23};
  EXPECT_EQ(g.message_id_fn(first), expected_id);
  EXPECT_EQ(g.message_id_fn(second), expected_id);

  const auto& exchange = *built.behaviour.request_response;
  EXPECT_EQ(exchange.protocols(), (std::vector<std::string>{"/vx/17.0"}));
  const auto& r = exchange.config();
  EXPECT_EQ(r.request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(r.max_concurrent_streams, 100U);
  // 1 MiB for a request and, below, 10 MiB for a response.
  EXPECT_EQ(r.max_request_size, 1'048'576U);
  EXPECT_EQ(r.max_response_size, 10'485'760U);

  EXPECT_EQ(built.behaviour.ping->config().timeout, std::chrono::seconds(20));
  // About 694 days between pings.
  EXPECT_EQ(built.behaviour.ping->config().interval, std::chrono::seconds(60'000'000));

  run_blocking(pool, built.host->stop());
}

// Each step waits for the event that proves the previous one arrived, so the test needs no fixed
// sleeps.
TEST(BuildHost, TwoHostsGossipAndExchangeARequest) {
  runtime::ThreadPool pool(3);
  auto a = build(pool);
  auto b = build(pool);
  ASSERT_NE(a.local_peer, b.local_peer);

  auto connected = run_blocking(pool, b.host->connect(loopback_address(a)));
  ASSERT_TRUE(connected.has_value()) << connected.error().text;

  // Both sides must have learned the other's subscription before anything is published, because
  // gossipsub sends a message only to peers it knows to be subscribed.
  for (auto [host, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    auto subscribed = next_node_event(pool, *host, [&](const NodeBehaviourEvent& event) {
      const auto* seen = alternative_of<p2p::gossipsub::Event, p2p::gossipsub::Subscribed>(event);
      return seen != nullptr && seen->peer == other->local_peer.bytes() &&
             seen->topic == "Validators";
    });
    EXPECT_TRUE(subscribed.has_value());
  }

  // Two layers: the optional is filled once the closure has run on the host, and the expected
  // inside it tells whether publishing succeeded. The closure may write to this local by reference
  // because run_blocking returns only after it is done.
  std::optional<std::expected<p2p::gossipsub::MessageId, p2p::gossipsub::Error>> published;
  run_blocking(pool, a.host->invoke([&] {
    published = a.behaviour.gossipsub->publish("Validators", bytes_of("block"));
  }));
  ASSERT_TRUE(published.has_value() && published->has_value());
  auto received = next_node_event(pool, b, [](const NodeBehaviourEvent& event) {
    return alternative_of<p2p::gossipsub::Event, p2p::gossipsub::MessageReceived>(event) != nullptr;
  });
  ASSERT_TRUE(received.has_value());
  const auto& message =
      *alternative_of<p2p::gossipsub::Event, p2p::gossipsub::MessageReceived>(*received);
  EXPECT_EQ(message.data, bytes_of("block"));
  // The author is the publishing host's peer id, and the receiver arrives at the same message id
  // that publish returned.
  EXPECT_EQ(message.source, a.local_peer.bytes());
  EXPECT_EQ(message.id, **published);

  // Kept so that the response can be matched to this request at the end.
  p2p::request_response::RequestId request{};
  run_blocking(pool, b.host->invoke([&] {
    request = b.behaviour.request_response->send_request(a.local_peer, R"("handshake")");
  }));
  auto inbound = next_node_event(pool, a, [](const NodeBehaviourEvent& event) {
    return alternative_of<p2p::request_response::Event, p2p::request_response::InboundRequest>(
               event) != nullptr;
  });
  ASSERT_TRUE(inbound.has_value());
  // A copy of the event, whose channel carries the reply sent below.
  auto asked = *alternative_of<p2p::request_response::Event, p2p::request_response::InboundRequest>(
      *inbound);
  EXPECT_EQ(asked.request, R"("handshake")");
  EXPECT_EQ(asked.peer, b.local_peer.bytes());
  run_blocking(pool,
               a.host->invoke([&] { EXPECT_TRUE(asked.channel.send(R"({"status":"ok"})")); }));

  auto answer = next_node_event(pool, b, [](const NodeBehaviourEvent& event) {
    return alternative_of<p2p::request_response::Event, p2p::request_response::Response>(event) !=
           nullptr;
  });
  ASSERT_TRUE(answer.has_value());
  const auto& response =
      *alternative_of<p2p::request_response::Event, p2p::request_response::Response>(*answer);
  // The id ties the response to the request b sent, not merely to the connection.
  EXPECT_EQ(response.id, request);
  EXPECT_EQ(response.response, R"({"status":"ok"})");

  run_blocking(pool, a.host->stop());
  run_blocking(pool, b.host->stop());
}

}  // namespace
}  // namespace node
