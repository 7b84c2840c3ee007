// The router over streams: two behaviours on one in-memory connection exchange subscriptions
// and a signed message through their handlers.

#include "platform/p2p/gossipsub/host_behaviour.hpp"

#include <gtest/gtest.h>

#include "platform/p2p/host/testing/memory_host.hpp"
#include "platform/p2p/identity/peer_id.hpp"

namespace p2p::gossipsub {
namespace {

TEST(HostBehaviour, ExchangesSubscriptionsAndMessagesOverStreams) {
  // Fixed, distinct seeds give the two sides different peer ids that stay the same on every run.
  const Keypair alice_key = *Keypair::from_seed(Bytes(32, 1));
  const Keypair bob_key = *Keypair::from_seed(Bytes(32, 2));
  const PeerId alice_id = PeerId::from_public_key(alice_key.public_key());
  const PeerId bob_id = PeerId::from_public_key(bob_key.public_key());

  boost::asio::io_context io;
  auto alice = std::make_shared<HostBehaviour>(io.get_executor(), Config{}, alice_key, 1);
  auto bob = std::make_shared<HostBehaviour>(io.get_executor(), Config{}, bob_key, 2);
  // Both join before the connection starts, so each has a subscription to tell the other once
  // streams open.
  ASSERT_TRUE(alice->subscribe("Validators"));
  ASSERT_TRUE(bob->subscribe("Validators"));
  p2p::testing::MemorySide at_alice(io, alice, bob_id);
  p2p::testing::MemorySide at_bob(io, bob, alice_id);
  at_alice.start(at_bob);
  at_bob.start(at_alice);

  // Waits for both directions: alice must know that bob subscribed before she publishes, since a
  // publish with no peer for the topic is refused.
  ASSERT_TRUE(p2p::testing::run_until(io, [&] {
    return !p2p::testing::events_of<HostBehaviour, Subscribed>(at_alice.events).empty() &&
           !p2p::testing::events_of<HostBehaviour, Subscribed>(at_bob.events).empty();
  }));
  EXPECT_EQ((p2p::testing::events_of<HostBehaviour, Subscribed>(at_bob.events)[0].peer),
            alice_id.bytes());

  ASSERT_TRUE(alice->publish("Validators", Bytes{'b', 'l', 'o', 'c', 'k'}).has_value());
  // The publish went straight to the behaviour, so its side is pumped by hand before waiting on
  // bob.
  at_alice.pump();
  ASSERT_TRUE(p2p::testing::run_until(io, [&] {
    return !p2p::testing::events_of<HostBehaviour, MessageReceived>(at_bob.events).empty();
  }));
  const auto received = p2p::testing::events_of<HostBehaviour, MessageReceived>(at_bob.events);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].data, (Bytes{'b', 'l', 'o', 'c', 'k'}));
  // The source is the author and the propagation source is the peer that handed the message over;
  // with a single hop both are alice, whereas a relayed message would tell them apart.
  EXPECT_EQ(received[0].source, alice_id.bytes());
  EXPECT_EQ(received[0].propagation_source, alice_id.bytes());
}

}  // namespace
}  // namespace p2p::gossipsub
