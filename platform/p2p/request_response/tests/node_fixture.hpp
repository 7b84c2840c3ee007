#pragma once
// Real hosts with request-response on loopback, and the calls a test makes on them.

#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "platform/p2p/request_response/host_behaviour.hpp"

namespace p2p::request_response::testing {

using namespace p2p::testing;

struct Node {
  std::shared_ptr<HostBehaviour> behaviour;
  std::unique_ptr<Host> host;
  Multiaddr address;
};

inline Node make_node(runtime::ThreadPool& pool, Config config = {}) {
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  auto behaviour = std::make_shared<HostBehaviour>(pool.executor(), std::move(config));
  parts.behaviours.push_back(behaviour);
  auto host = std::make_unique<Host>(pool.executor(), std::move(parts));
  const Multiaddr address = listen_on_loopback(pool, *host);
  return {std::move(behaviour), std::move(host), address};
}

template <class T>
std::optional<T> next_exchange_event(runtime::ThreadPool& pool, Host& host) {
  return next_behaviour_event<HostBehaviour, T>(pool, host);
}

inline RequestId send_request(runtime::ThreadPool& pool, Node& from, const PeerId& to) {
  RequestId id = 0;
  run_blocking(pool, from.host->invoke([&] { id = from.behaviour->send_request(to, "{}"); }));
  return id;
}

// `from` asks `to`, whose owner answers; the answer arrives. `from` dialled `to`, so the
// connection is up on its side.
inline void expect_answered_exchange(runtime::ThreadPool& pool, Node& from, Node& to) {
  const RequestId id = send_request(pool, from, to.host->local_peer());
  auto request = next_exchange_event<InboundRequest>(pool, *to.host);
  ASSERT_TRUE(request.has_value());
  run_blocking(pool, to.host->invoke([&] { EXPECT_TRUE(request->channel.send(R"("ok")")); }));
  auto response = next_exchange_event<Response>(pool, *from.host);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->id, id);
  EXPECT_EQ(response->response, R"("ok")");
}

}  // namespace p2p::request_response::testing
