/*
 * Builds a Host whose behaviours end with a gossip router, and returns it with a handle to that
 * same router, so a test can act on gossip directly while awaiting its events through the host.
 */
#pragma once
// Real hosts of the standard stack with gossip joined to kTopic, on loopback.

#include "platform/p2p/gossipsub/host_behaviour.hpp"
#include "platform/p2p/gossipsub/tests/sim_network.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"

namespace p2p::gossipsub::testing {

using namespace p2p::testing;

struct GossipHost {
  std::shared_ptr<HostBehaviour> gossip;
  std::unique_ptr<Host> host;
};

inline GossipHost make_gossip_host(runtime::ThreadPool& pool, const Config& config = {},
                                   const HostConfig& host_config = {}) {
  // One keypair goes to both router and stack, so messages are authored under the host's own
  // identity.
  const Keypair identity = Keypair::generate();
  auto gossip = std::make_shared<HostBehaviour>(pool.executor(), config, identity, 7);
  gossip->subscribe(kTopic);
  auto parts = standard_host_parts(pool.executor(), identity, host_config);
  // Copies the shared pointer: host and caller hold one behaviour.
  parts.behaviours.push_back(gossip);
  return {gossip, std::make_unique<Host>(pool.executor(), std::move(parts))};
}

inline std::optional<Subscribed> next_subscription(runtime::ThreadPool& pool, Host& host) {
  return next_behaviour_event<HostBehaviour, Subscribed>(pool, host);
}

}  // namespace p2p::gossipsub::testing
