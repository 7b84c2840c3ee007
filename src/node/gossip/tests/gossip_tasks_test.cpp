/*
 * Exercises two rules of relay gossip against a real database: whose word is taken that a peer has
 * left, and which announced relays are recorded. The fixture gives every test a database of its
 * own, and relays are written straight into its lists. The announcement tests then run
 * handle_relay_sync to its end on the pool and read its effects in three places: the stored kKnown
 * list, the "status" texts in the sink and the dial commands left in the channel.
 */
#include "src/node/gossip/gossip_tasks.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/db.hpp"
#include "src/store/documents.hpp"
#include "src/store/relays.hpp"
#include "src/wallet/key_pair.hpp"

namespace node::gossip {
namespace {

using records::testing::random_peer_id;

// A new key pair on every call, so two calls give different wallets and both are well-formed
// addresses.
std::string a_wallet() {
  return wallet::wallet_address(wallet::generate_keypair().public_key);
}

class GossipTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The random suffix keeps runs apart: the tests count stored relays exactly, so leftovers of
    // another run would break them.
    auto db = store::connect_database_at(store::database_uri(),
                                         "mvtest_gossip_" + std::to_string(random()));
    ASSERT_TRUE(db.has_value());
    db_.emplace(std::move(*db));
  }
  void TearDown() override {
    // Empty when SetUp failed to connect: its assertion returns before db_ is filled, and TearDown
    // still runs.
    if (db_) {
      (void)db_->drop();
    }
  }
  void store_relay(store::RelayList list, const records::Relay& relay) {
    ASSERT_TRUE(store::insert_relay(*db_, list, relay));
  }

  std::optional<mongo::Database> db_;
  runtime::ThreadPool pool_{2};
  std::shared_ptr<base::testing::RecordingSink> sink_ =
      std::make_shared<base::testing::RecordingSink>();
};

TEST_F(GossipTasks, ADepartureIsTakenOnlyFromThePeerItselfOrAKnownRelay) {
  const records::PeerId departed = random_peer_id();
  const records::PeerId connected_relay = random_peer_id();
  const records::PeerId known_relay = random_peer_id();
  // Each relay can be matched in one way only: this one has a peer id but no /p2p/ part in its
  // address, the next has the id in its address alone.
  store_relay(store::RelayList::kInUse, {connected_relay, "w1", "/ip4/127.0.0.1/tcp/1"});
  store_relay(store::RelayList::kKnown,
              {std::nullopt, "w2", "/ip4/127.0.0.1/tcp/2/p2p/" + known_relay.to_text()});
  struct Case {
    const char* name;
    std::optional<records::PeerId> author;
    bool taken;
  };
  const Case cases[] = {
      {"no author", std::nullopt, false},
      {"the departed peer", departed, true},
      {"a connected relay, by peer id", connected_relay, true},
      {"a known relay, by its address", known_relay, true},
      {"any other peer", random_peer_id(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_announce_departure(*db_, c.author, departed), c.taken) << c.name;
  }
}

TEST_F(GossipTasks, AnAnnouncedRelayIsStoredOnceByWalletAndOnlyFromAKnownRelay) {
  auto [commands, receiver] = runtime::make_channel<NodeCommand>();
  const records::PeerId listed = random_peer_id();
  store_relay(store::RelayList::kKnown,
              {std::nullopt, "listed-wallet", "/ip4/127.0.0.1/tcp/4000/p2p/" + listed.to_text()});
  const records::PeerId announced_peer = random_peer_id();
  const records::RelaySync announced{announced_peer, a_wallet(),
                                     "/ip4/127.0.0.1/tcp/4001/p2p/" + announced_peer.to_text()};
  auto announce = [&](std::optional<records::PeerId> author) {
    // Blocks until the handler has finished, so the checks that follow see all it stored, emitted
    // and sent.
    runtime::testing::run_blocking(
        pool_, handle_relay_sync(announced, std::move(author), sink_, *db_,
                                 runtime::Offload(pool_.executor()), commands, {}));
  };
  // A peer that announces itself, another peer, or a message without an author: a relay once
  // recorded may announce departures, so none of them is recorded.
  announce(announced_peer);
  announce(random_peer_id());
  announce(std::nullopt);
  EXPECT_EQ(store::find_relays(*db_, store::RelayList::kKnown)->size(), 1u);
  // The second round repeats the same wallet: the list must stay at two entries (listed and
  // announced) and the status must appear once.
  for (int i = 0; i < 2; ++i) {
    announce(listed);
  }
  const auto stored = store::find_relays(*db_, store::RelayList::kKnown);
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ(stored->back().addr, announced.p2p);
  EXPECT_EQ(sink_->values_of("status"),
            std::vector<std::string>{"New relay discovered: " + announced.peerid.to_text()});
  // No relay is connected: the top-up dials the known relays, the announced one among them.
  std::set<std::string> dialled;
  // Does not wait: the dials were queued before announce returned, so an empty channel means there
  // are no more.
  while (auto dial = receiver.try_recv()) {
    dialled.insert(std::get<SwarmDialing>(*dial).address.to_text());
  }
  EXPECT_TRUE(dialled.contains(announced.p2p));
}

TEST_F(GossipTasks, AnAnnouncedRelayWhoseWalletIsNoAddressIsRefused) {
  auto [commands, receiver] = runtime::make_channel<NodeCommand>();
  const records::PeerId listed = random_peer_id();
  store_relay(store::RelayList::kKnown,
              {std::nullopt, a_wallet(), "/ip4/127.0.0.1/tcp/4000/p2p/" + listed.to_text()});
  const std::string good = a_wallet();
  // The last case alters one character of a valid address: a final 'x' becomes 'y', any other
  // becomes 'x', so the text always differs from the original.
  for (const std::string& wallet :
       {std::string("relay-wallet"), std::string(),
        good.substr(0, good.size() - 1) + (good.back() == 'x' ? "y" : "x")}) {
    const records::PeerId announced_peer = random_peer_id();
    const records::RelaySync announced{announced_peer, wallet,
                                       "/ip4/127.0.0.1/tcp/4001/p2p/" + announced_peer.to_text()};
    // The author is the listed relay, which may announce, so the wallet is the only ground left
    // for refusal.
    runtime::testing::run_blocking(
        pool_, handle_relay_sync(announced, listed, sink_, *db_, runtime::Offload(pool_.executor()),
                                 commands, {}));
  }
  // The one entry is the listed relay; a refused announcement also emits no status and starts no
  // dial.
  EXPECT_EQ(store::find_relays(*db_, store::RelayList::kKnown)->size(), 1u);
  EXPECT_TRUE(sink_->values_of("status").empty());
  EXPECT_FALSE(receiver.try_recv().has_value());
}

}  // namespace
}  // namespace node::gossip
