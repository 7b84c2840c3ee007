// Gossip published from many threads: tasks of a pool publish at once through the host's
// strand, and every message reaches the other host, nothing dropped on the way.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "platform/p2p/gossipsub/tests/gossip_hosts.hpp"

namespace p2p::gossipsub::testing {
namespace {

TEST(GossipFromThreads, MessagesPublishedByThePoolsTasksAllArrive) {
  constexpr std::size_t kMessages = 64;
  runtime::ThreadPool pool(4);
  auto publisher = make_gossip_host(pool);
  auto subscriber = make_gossip_host(pool);
  const Multiaddr address = listen_on_loopback(pool, *subscriber.host);
  ASSERT_TRUE(run_blocking(pool, publisher.host->connect(address)).has_value());
  // Waits until the publisher has heard of the subscription; a message published earlier would
  // find no subscriber to go to.
  ASSERT_TRUE(next_subscription(pool, *publisher.host).has_value());

  std::vector<std::future<std::expected<MessageId, Error>>> publishing;
  for (std::size_t i = 0; i < kMessages; ++i) {
    // `i` is captured by value because the lambda may run after the loop has moved on. Nothing
    // waits in this loop, so the calls from the four threads overlap.
    publishing.push_back(boost::asio::co_spawn(pool.executor(), publisher.host->call([&, i] {
      return publisher.gossip->publish(kTopic, bytes_of("block " + std::to_string(i)));
    }),
                                               boost::asio::use_future));
  }
  std::set<Bytes, BytesLess> published;
  for (auto& outcome : publishing) {
    auto id = outcome.get();
    ASSERT_TRUE(id.has_value()) << id.error().text;
    published.insert(*id);
  }
  // Fewer ids than messages would mean that two publishes running at once got the same id.
  ASSERT_EQ(published.size(), kMessages);

  std::set<Bytes, BytesLess> received;
  // Counts distinct ids, since messages may arrive in any order and a repeated one must not stand
  // in for a missing one.
  while (received.size() < kMessages) {
    auto message = next_behaviour_event<HostBehaviour, MessageReceived>(pool, *subscriber.host);
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(published.contains(message->id));
    received.insert(message->id);
  }
  // Arrival alone would not show this: gossip can make up for a dropped RPC later.
  EXPECT_EQ(publisher.gossip->dropped_rpcs(), 0u);

  // Both hosts are stopped while the pool still runs, since its threads carry out the close.
  run_blocking(pool, publisher.host->stop());
  run_blocking(pool, subscriber.host->stop());
}

}  // namespace
}  // namespace p2p::gossipsub::testing
