/*
 * Tests the relay download and the dial against a real database and a loopback HTTP server. Each
 * test gets a database of its own under a random name, dropped afterwards, so a database server
 * must be reachable at the store's address. The download tests feed canned replies through the
 * fixture and compare the returned text or the stored relays; the dial test adds a real host and a
 * sink that records events.
 */
#include "src/node/network/network_start.hpp"

#include <gtest/gtest.h>

#include <random>

#include "platform/http/testing/loopback_server.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/node/peer/peer_host.hpp"
#include "src/store/db.hpp"
#include "src/store/documents.hpp"
#include "src/store/relays.hpp"

namespace node {
namespace {

using http::testing::CannedReply;
using http::testing::LoopbackServer;
using http::testing::ServedRequest;

// Two different ids, placed at the end of the relay addresses in the dial test, where a relay
// counts as failed when its address contains a listed id.
constexpr std::string_view kPeerA = "12D3KooW9tJMax94Lrqw7Y5Qw36viGQAS2gTEPQ5Wg1vTk7xPfQs";
constexpr std::string_view kPeerB = "QmVMMKg3r23SLroK7LTp67W5wb77whTbG8wycPbPGejC7H";

class RelayAddresses : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Two random numbers make it unlikely that test runs sharing one server meet in the same
    // database.
    name_ = "mvtest_addresses_" + std::to_string(random()) + std::to_string(random());
    db_.emplace(*store::connect_database_at(store::database_uri(), name_));
  }
  void TearDown() override { (void)db_->drop(); }

  std::vector<records::Relay> stored(store::RelayList list) {
    return *store::find_relays(*db_, list);
  }
  // Starts a server for this one call. The handler refers to body, which is valid because the
  // fetch ends before the server and the argument go away.
  std::expected<void, std::string> fetch(const std::string& body) {
    LoopbackServer service([&body](const ServedRequest&) { return CannedReply{200, body}; });
    return fetch_relay_addresses(*db_, service.base_url(), std::chrono::seconds(5));
  }

  std::string name_;
  std::optional<mongo::Database> db_;
};

TEST_F(RelayAddresses, TheListIsStoredInOrderWithoutPeerIds) {
  ASSERT_TRUE(fetch(R"({"status":"success","data":[{"addr":"/ip4/127.0.0.2/tcp/1","wallet":"a"},)"
                    R"({"addr":"/ip4/127.0.0.3/tcp/1","wallet":"b"}]})")
                  .has_value());
  // The JSON gives addr before wallet, while a Relay is written as peer id, wallet, address;
  // mixing up the two strings in the fetch would show here.
  EXPECT_EQ(stored(store::RelayList::kKnown),
            (std::vector<records::Relay>{{std::nullopt, "a", "/ip4/127.0.0.2/tcp/1"},
                                         {std::nullopt, "b", "/ip4/127.0.0.3/tcp/1"}}));
}

TEST_F(RelayAddresses, OnlyTheFirstEntriesOfALongListAreStored) {
  std::string body = R"({"status":"success","data":[)";
  std::vector<records::Relay> first;
  // Builds 1,005 entries with ports 1 to 1005, so the expected list ends at port 1000. Distinct
  // ports make a wrong order or a wrong cut visible.
  for (std::size_t i = 0; i < kMaxListedRelays + 5; ++i) {
    const std::string addr = "/ip4/127.0.0.2/tcp/" + std::to_string(i + 1);
    // The comma goes before each entry except the first, which keeps the JSON valid; the closing
    // brackets are added at the fetch.
    body += (i ? "," : "") + std::string(R"({"addr":")") + addr + R"(","wallet":"w"})";
    if (i < kMaxListedRelays) first.push_back({std::nullopt, "w", addr});
  }
  ASSERT_TRUE(fetch(body + "]}").has_value());
  EXPECT_EQ(stored(store::RelayList::kKnown), first);
}

TEST_F(RelayAddresses, AReplyPastTheBodyLimitIsNoList) {
  LoopbackServer endless([](const ServedRequest&) {
    CannedReply reply{200, R"({"status":"success","data":[)" + std::string(4'096, ' ')};
    reply.content_length = std::optional<std::size_t>();
    // The body has no end, so the fetch has to give up by itself. The timeout of 30 s, against 5 s
    // elsewhere, leaves time to read up to the 4 MiB limit.
    reply.endless = true;
    return reply;
  });
  EXPECT_EQ(fetch_relay_addresses(*db_, endless.base_url(), std::chrono::seconds(30)).error(),
            address_errors::kDownload);
  EXPECT_TRUE(stored(store::RelayList::kKnown).empty());
}

TEST_F(RelayAddresses, AListWithoutRelaysFailsWithItsText) {
  // The second case does hold a relay, so its failure can come only from the capital letter in the
  // status. The third fails earlier, at decoding.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {R"({"status":"success","data":[]})", address_errors::kNoRelayListed},
      {R"({"status":"Success","data":[{"addr":"/ip4/127.0.0.2/tcp/1","wallet":"a"}]})",
       address_errors::kNoRelayListed},
      {"<html>", address_errors::kNotJson},
  };
  for (const auto& [body, text] : cases) {
    EXPECT_EQ(fetch(body).error(), text) << body;
  }
  EXPECT_TRUE(stored(store::RelayList::kKnown).empty());
  // Nothing is expected to listen on port 1 of the loopback address, which makes this the case of
  // no reply at all.
  EXPECT_EQ(fetch_relay_addresses(*db_, "http://127.0.0.1:1", std::chrono::seconds(5)).error(),
            address_errors::kDownload);
}

TEST_F(RelayAddresses, TheDialMovesOneUnfailedRelayIntoUseAlone) {
  runtime::ThreadPool pool(2);
  auto built = runtime::testing::run_blocking(pool, build_host(pool.executor()));
  ASSERT_TRUE(built.has_value());
  base::testing::RecordingSink sink;
  const records::Relay failed{std::nullopt, "f", "/ip4/127.0.0.2/tcp/1/p2p/" + std::string(kPeerA)};
  const records::Relay good{std::nullopt, "g", "/ip4/127.0.0.3/tcp/1/p2p/" + std::string(kPeerB)};
  for (const auto& relay : {failed, good}) {
    ASSERT_TRUE(store::insert_relay(*db_, store::RelayList::kKnown, relay));
  }
  // The in-use list starts with an old relay, so the last checks also show that the dial empties
  // that list before inserting.
  ASSERT_TRUE(store::insert_relay(*db_, store::RelayList::kInUse, failed));

  // Every stored relay failed before: nothing is picked and nothing changes.
  auto none =
      dial_random_relay({std::string(kPeerA), std::string(kPeerB)}, *db_, *built->host, sink);
  EXPECT_EQ(none.error(), address_errors::kNoRelayLeft);
  EXPECT_EQ(stored(store::RelayList::kKnown).size(), 2U);
  // The status is emitted before the stored relays are read, so it appears even though no relay
  // could be picked.
  EXPECT_EQ(sink.values_of("status"), std::vector<std::string>{std::string(kRelaysFound)});

  // With only the first id failed, one candidate remains and the random pick has a single possible
  // result. No relay needs to listen there: success means the host accepted the dial.
  ASSERT_TRUE(dial_random_relay({std::string(kPeerA)}, *db_, *built->host, sink).has_value());
  EXPECT_EQ(stored(store::RelayList::kInUse), std::vector<records::Relay>{good});
  EXPECT_EQ(stored(store::RelayList::kKnown), std::vector<records::Relay>{failed});
  // The host is stopped while the pool that runs it still exists.
  runtime::testing::run_blocking(pool, built->host->stop());
}

}  // namespace
}  // namespace node
