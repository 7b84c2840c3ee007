/*
 * Checks how the node picks, recognises and records relays. The first tests cover functions that
 * work on values alone: the IP in an address, whether a connection is the relay's own, and which
 * relays remain after failures. The RelayStore tests run on a real database with two lists: kKnown
 * holds candidates, kInUse the relays in use. Adopting a connection moves a record from the first
 * to the second, and the top-up reads both to decide how many candidates to dial.
 */
#include "src/node/relays/relays.hpp"

#include <gtest/gtest.h>

#include <random>

#include "src/node/relays/relay_texts.hpp"
#include "src/store/db.hpp"
#include "src/store/documents.hpp"
#include "src/store/relays.hpp"

namespace node::relay {
namespace {

// Dereferences the parse result unchecked, so it is meant only for texts known to be valid, such
// as the two below.
records::PeerId peer(std::string_view text) {
  return *records::PeerId::from_text(text);
}

constexpr std::string_view kPeerA = "12D3KooW9tJMax94Lrqw7Y5Qw36viGQAS2gTEPQ5Wg1vTk7xPfQs";
constexpr std::string_view kPeerB = "QmVMMKg3r23SLroK7LTp67W5wb77whTbG8wycPbPGejC7H";

std::string addr_of(std::string_view ip, std::string_view peer_text) {
  return "/ip4/" + std::string(ip) + "/tcp/4001/p2p/" + std::string(peer_text);
}

TEST(RelayIp, TheIpv4TextOfAnAddress) {
  // The IP runs from "/ip4/" to the next slash or the end of the text. An empty part after a
  // doubled "/ip4/" is passed over, and an address without an IPv4 part gives an empty text, not
  // an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/ip4/127.0.0.2/tcp/4001/p2p/x", "127.0.0.2"},
      {"/ip4//ip4/10.0.0.1/tcp/1", "10.0.0.1"},
      {"/ip4/10.0.0.1", "10.0.0.1"},
      {"/dns4/relay.example/tcp/443/wss", ""},
      {"/ip6/::1/tcp/1", ""},
      {"", ""},
  };
  for (const auto& [addr, ip] : cases) {
    EXPECT_EQ(relay_ip_of(addr), ip) << addr;
  }
}

// The dial's own address tells the relay's connection, in whatever form the relay was listed:
// with its peer id, without one, or by a host name that resolves to another address.
TEST(DialledRelay, IsTheConnectionTheDialOfTheRelaysOwnAddressMade) {
  const std::string with_peer = addr_of("127.0.0.2", kPeerA);
  struct Case {
    std::string relay;
    std::optional<std::string> dialled;  // none: the peer dialled in
    bool is_relay;
  };
  const std::vector<Case> cases = {
      {with_peer, with_peer, true},
      {"/ip4/127.0.0.2/tcp/4001", "/ip4/127.0.0.2/tcp/4001", true},
      {"/dns4/localhost/tcp/4001/ws", "/dns4/localhost/tcp/4001/ws", true},
      {with_peer, std::nullopt, false},
      {"/dns4/localhost/tcp/4001/ws", std::nullopt, false},
      {with_peer, addr_of("127.0.0.3", kPeerB), false},  // a top-up dial of another relay
      {"/dns4/localhost/tcp/4001/ws", "/ip4/127.0.0.1/tcp/4001/ws", false},
      {"not an address", "/ip4/127.0.0.2/tcp/4001", false},
  };
  for (const auto& c : cases) {
    // Only the dialled side is parsed here. The relay keeps its stored text, since one case needs
    // a text that is no address.
    std::optional<p2p::Multiaddr> dialled;
    if (c.dialled) {
      auto parsed = p2p::Multiaddr::from_text(*c.dialled);
      ASSERT_TRUE(parsed.has_value()) << *c.dialled;
      dialled = *parsed;
    }
    const records::Relay relay{std::nullopt, "w", c.relay};
    EXPECT_EQ(is_dialled_relay(relay, dialled), c.is_relay)
        << c.relay << " " << c.dialled.value_or("(dialled in)");
  }
}

TEST(FailedRelays, EveryRelayWhoseAddressHoldsAnEntryIsLeftOut) {
  // "a" and "c" share a peer id at different IPs, so the single entry kPeerA must remove both and
  // leave "b".
  const std::vector<records::Relay> relays = {
      {std::nullopt, "a", addr_of("127.0.0.2", kPeerA)},
      {std::nullopt, "b", addr_of("127.0.0.3", kPeerB)},
      {std::nullopt, "c", addr_of("127.0.0.4", kPeerA)},
  };
  EXPECT_EQ(leave_out_failed(relays, {}).size(), 3U);
  const auto left = leave_out_failed(relays, {std::string(kPeerA)});
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].wallet, "b");
  EXPECT_TRUE(leave_out_failed(relays, {std::string(kPeerA), std::string(kPeerB)}).empty());
}

// A database of its own per test, dropped at the end.
class RelayStore : public ::testing::Test {
 protected:
  // Two random numbers in the name keep test runs on the same database server from seeing each
  // other's relays.
  void SetUp() override {
    std::random_device random;
    name_ = "mvtest_relay_" + std::to_string(random()) + std::to_string(random());
    db_.emplace(*store::connect_database_at(store::database_uri(), name_));
  }
  // The result of the drop is discarded, so a failed cleanup does not fail a test.
  void TearDown() override { (void)db_->drop(); }

  // A failed assertion ends only this helper: the test is marked failed but runs on.
  void store_relay(store::RelayList list, const records::Relay& relay) {
    ASSERT_TRUE(store::insert_relay(*db_, list, relay));
  }
  std::vector<records::Relay> stored(store::RelayList list) {
    return *store::find_relays(*db_, list);
  }

  std::string name_;
  // Optional because the database is opened in SetUp, after the fixture has been constructed.
  std::optional<mongo::Database> db_;
};

TEST_F(RelayStore, TheStartLookupsNameAnEmptyRelayCollection) {
  EXPECT_EQ(get_current_relay(*db_).error(), errors::kNoCurrentRelay);
  EXPECT_EQ(get_relay_ip(*db_).error(), errors::kNoRelayForIp);
  store_relay(store::RelayList::kInUse, {std::nullopt, "w", addr_of("127.0.0.2", kPeerA)});
  EXPECT_EQ(get_current_relay(*db_)->wallet, "w");
  EXPECT_EQ(*get_relay_ip(*db_), "127.0.0.2");
}

TEST_F(RelayStore, TheFirstConnectionRecordsItsPeerUnderTheCurrentRelaysWallet) {
  store_relay(store::RelayList::kInUse, {std::nullopt, "w", addr_of("127.0.0.2", kPeerA)});
  records::Relay current = *get_current_relay(*db_);
  auto recorded = record_relay_peerid(*db_, peer(kPeerA), current);
  ASSERT_TRUE(recorded.has_value()) << recorded.error();
  // One call fills in the peer id in two places, the caller's own relay and the stored record.
  EXPECT_EQ(current.peerid, peer(kPeerA));
  EXPECT_EQ(stored(store::RelayList::kInUse).at(0).peerid, peer(kPeerA));

  // A current relay that has a peer id keeps it; the stored one takes the connected peer.
  ASSERT_TRUE(record_relay_peerid(*db_, peer(kPeerB), current).has_value());
  EXPECT_EQ(current.peerid, peer(kPeerA));
  EXPECT_EQ(stored(store::RelayList::kInUse).at(0).peerid, peer(kPeerB));
}

TEST_F(RelayStore, ALaterConnectionMovesAKnownRelayIntoUse) {
  store_relay(store::RelayList::kKnown, {std::nullopt, "b", addr_of("127.0.0.3", kPeerB)});
  // The stored relay has no peer id of its own, so the lookup has to go by the id within its
  // address. kPeerA occurs in no known address and finds nothing.
  EXPECT_EQ(adopt_connected_relay(*db_, peer(kPeerA)).error(), errors::kNoRelayForPeer);
  auto adopted = adopt_connected_relay(*db_, peer(kPeerB));
  ASSERT_TRUE(adopted.has_value()) << adopted.error();
  EXPECT_TRUE(stored(store::RelayList::kKnown).empty());
  const auto in_use = stored(store::RelayList::kInUse);
  ASSERT_EQ(in_use.size(), 1U);
  // Adoption also writes the connected peer's id into the record, which was stored without one;
  // wallet and address stay as they were.
  EXPECT_EQ(in_use[0], (records::Relay{peer(kPeerB), "b", addr_of("127.0.0.3", kPeerB)}));
  // Its entry has left "relays": a second connection finds nothing to adopt.
  EXPECT_EQ(adopt_connected_relay(*db_, peer(kPeerB)).error(), errors::kNoRelayForPeer);
}

TEST_F(RelayStore, TheTopUpDialsUpToSixLessTheConnectedAndNeverAFailedOne) {
  auto [commands, received] = runtime::make_channel<NodeCommand>();
  // Takes whatever is queued without waiting, so each call returns the addresses dialled since the
  // one before. A command other than SwarmDialing would make std::get throw and fail the test.
  auto dialled = [&received] {
    std::vector<std::string> addresses;
    while (auto command = received.try_recv()) {
      addresses.push_back(std::get<SwarmDialing>(*command).address.to_text());
    }
    return addresses;
  };
  ASSERT_TRUE(check_relays(*db_, commands, {}).has_value());
  EXPECT_TRUE(dialled().empty());  // nothing known

  for (int i = 0; i < 8; ++i) {
    store_relay(store::RelayList::kKnown,
                {std::nullopt, "k", "/ip4/127.0.0." + std::to_string(10 + i) + "/tcp/1"});
  }
  // The ninth known relay carries the peer id that is passed as failed below.
  store_relay(store::RelayList::kKnown, {std::nullopt, "f", addr_of("127.0.0.30", kPeerA)});
  store_relay(store::RelayList::kInUse, {std::nullopt, "u", addr_of("127.0.0.2", kPeerB)});
  store_relay(store::RelayList::kInUse, {std::nullopt, "u", addr_of("127.0.0.3", kPeerB)});
  ASSERT_TRUE(check_relays(*db_, commands, {std::string(kPeerA)}).has_value());
  const auto picked = dialled();
  // Six less the two relays in use leaves four. Which four of the eight are picked is not checked.
  EXPECT_EQ(picked.size(), 4U);
  for (const auto& address : picked) {
    EXPECT_EQ(address.find(kPeerA), std::string::npos) << address;
  }
  EXPECT_EQ(stored(store::RelayList::kKnown).size(), 9U);  // the top-up changes nothing stored
}

TEST_F(RelayStore, TheAddressFilterTakesATextLiterally) {
  store_relay(store::RelayList::kInUse, {std::nullopt, "dot", "/ip4/127.0.0.2/tcp/1"});
  store_relay(store::RelayList::kInUse, {std::nullopt, "any", "/ip4/127x0x0x2/tcp/1"});
  ASSERT_EQ(
      *store::delete_relay_whose_addr_contains(*db_, store::RelayList::kInUse, "/ip4/127.0.0.2/"),
      1);
  const auto left = stored(store::RelayList::kInUse);
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].wallet, "any");
}

}  // namespace
}  // namespace node::relay
