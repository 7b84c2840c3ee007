// The dashboard's reading commands against the development database.
#include "src/app/chain_reads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/blocks.hpp"
#include "src/store/documents.hpp"
#include "src/store/relays.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"

namespace app {
namespace {

using records::testing::random_peer_id;

// Gives each test the development database, helpers that fill it and a sink that records what the
// commands emit. The commands get only an address, never the fixture's own handle, so they open
// the store the way the program does.
class ChainReads : public mongo::testing::DevDatabase {
 protected:
  StoreAddress store() const {
    return {mongo::testing::dev_database_uri(), mongo::testing::database_name()};
  }

  // The balance is given as decimal text, and value() throws if it does not parse. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void add_person(const std::string& wallet, const std::string& balance) {
    records::Person person{wallet, decimal::parse(balance).value(), {}};
    ASSERT_TRUE(store::testing::insert_person(database(), person));
  }
  void add_relay(const records::Relay& relay) {
    ASSERT_TRUE(store::insert_relay(database(), store::RelayList::kInUse, relay));
  }
  // Stores a chain signed by a fresh key pair and returns it lowest block first, so block number n
  // is at index n - 1. The inserts are checked with EXPECT because ASSERT works only in functions
  // returning void.
  std::vector<records::Block> add_chain(std::size_t length) {
    const wallet::GeneratedPair maker = wallet::generate_keypair();
    const chain::Producer producer{records::WalletAddress{maker.public_key}, random_peer_id(),
                                   maker.phrase};
    const chain::Clock clock = [] { return std::chrono::system_clock::now(); };
    auto chain =
        chain::testing::chain_of(length, producer, producer.wallet, random_peer_id(), clock);
    for (const auto& block : chain) EXPECT_TRUE(store::insert_block(database(), block));
    return chain;
  }

  base::testing::RecordingSink sink_;
};

// A store no server answers: the client gives up quickly.
const StoreAddress kNoServer{"mongodb://127.0.0.1:9/?serverSelectionTimeoutMS=200",
                             "mvtest_nobody"};

TEST_F(ChainReads, SumQuorlesAnswersTheStoredBalanceOrZero) {
  const std::string wallet = wallet::wallet_address(wallet::generate_keypair().public_key);
  const std::string empty = wallet::wallet_address(wallet::generate_keypair().public_key);
  add_person(wallet, "12.500000000000");
  add_person(empty, "0.000000000000");
  // A stored balance comes back with all twelve decimals, even when it is zero, while an unknown
  // wallet gets a plain "0". The two zeros are therefore different texts.
  EXPECT_EQ(sum_quorles(store(), wallet), CommandReply(R"("12.500000000000")"));
  EXPECT_EQ(sum_quorles(store(), empty), CommandReply(R"("0.000000000000")"));
  // The wallet is matched exactly: one trailing space makes it an unknown one.
  EXPECT_EQ(sum_quorles(store(), wallet + " "), CommandReply(R"("0")"));
  EXPECT_EQ(sum_quorles(store(), "nobody"), CommandReply(R"("0")"));
}

TEST_F(ChainReads, WithoutAServerTheCommandsAnswerTheirWay) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("mvtest_reads_" + mongo::testing::database_name());
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  // The log is opened by a relative name, so the test moves into a folder of its own. There it can
  // tell whether marrowvale.log was written, without meeting the log of another run.
  std::filesystem::current_path(folder);

  // The same "0" as for an unknown wallet, but as an error and without the JSON quotes.
  // latest_blocks, in contrast, hides the missing server behind an empty list.
  EXPECT_EQ(sum_quorles(kNoServer, "x"), CommandReply(std::unexpected(std::string("0"))));
  EXPECT_EQ(latest_blocks(kNoServer, 1), CommandReply("[]"));
  const auto relays = get_relays(kNoServer, sink_);
  ASSERT_FALSE(relays.has_value());
  EXPECT_TRUE(relays.error().starts_with("Error querying relay collection: ")) << relays.error();
  // A failed query must not emit an empty relay list, which the page could not tell from a store
  // without relays.
  EXPECT_TRUE(sink_.events().empty());
  // Only a handle that cannot be made is logged.
  EXPECT_FALSE(std::filesystem::exists("marrowvale.log"));
  // This text cannot be parsed as an address, so the failure comes before any server is tried and
  // has messages of its own.
  const StoreAddress unusable{"not a uri", "x"};
  EXPECT_EQ(sum_quorles(unusable, "x"),
            CommandReply(std::unexpected(std::string(kQuorlesNoConnection))));
  EXPECT_EQ(get_relays(unusable, sink_),
            CommandReply(std::unexpected(std::string(kRelaysNoConnection))));
  EXPECT_EQ(latest_blocks(unusable, 1), CommandReply("[]"));
  std::ifstream log("marrowvale.log");
  std::stringstream text;
  text << log.rdbuf();
  // The log has to hold the very texts the two commands answered with.
  EXPECT_NE(text.str().find(std::string(kQuorlesNoConnection)), std::string::npos);
  EXPECT_NE(text.str().find(std::string(kRelaysNoConnection)), std::string::npos);

  // The working folder is changed back before the removal, so that the process is not left in a
  // folder that no longer exists.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

TEST_F(ChainReads, GetRelaysEmitsEveryRelayBeforeItsReply) {
  // The relays travel in the event and the reply is only null. An empty store still emits one
  // event, with [].
  EXPECT_EQ(get_relays(store(), sink_), CommandReply("null"));
  EXPECT_EQ(sink_.values_of("relays"), std::vector<std::string>{"[]"});

  const records::Relay first{random_peer_id(), "wallet one", "/ip4/127.0.0.2/tcp/4001"};
  const records::Relay second{random_peer_id(), "wallet two", "/ip4/127.0.0.3/tcp/4001"};
  add_relay(first);
  add_relay(second);
  EXPECT_EQ(get_relays(store(), sink_), CommandReply("null"));
  const auto events = sink_.events();
  // The sink keeps the event of the first call as well, so the second call's is at index 1. ASSERT
  // stops the test before that index is read from a shorter list.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[1].payload.form, base::EventPayload::Form::kJson);
  // Compared as whole text, so the order of the fields, the order of the relays and the null for
  // last_seen are all part of what is checked.
  EXPECT_EQ(
      events[1].payload.value,
      R"([{"id":")" + first.peerid->to_text() +
          R"(","wallet":"wallet one","addr":"/ip4/127.0.0.2/tcp/4001","connected":true,"last_seen":null},)"
          R"({"id":")" +
          second.peerid->to_text() +
          R"(","wallet":"wallet two","addr":"/ip4/127.0.0.3/tcp/4001","connected":true,"last_seen":null}])");
}

// The relay the node picked from the makers' list is stored before its peer id is known: the
// page gets an error text to show rather than a call that never ends.
TEST_F(ChainReads, ARelayWithoutAPeerIdIsAnsweredWithAnErrorAndNoEvent) {
  add_relay({random_peer_id(), "known", "/ip4/127.0.0.2/tcp/4001"});
  add_relay({std::nullopt, "pending", "/ip4/127.0.0.3/tcp/4001"});
  // One relay without an id spoils the whole answer: the readable one stored before it is not sent
  // either.
  EXPECT_EQ(get_relays(store(), sink_),
            CommandReply(std::unexpected(std::string(kRelaysUnreadable) +
                                         std::string(kRelayWithoutPeerId))));
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(ChainReads, LatestBlocksPagesTheChainNewestFirst) {
  EXPECT_EQ(latest_blocks(store(), 1), CommandReply("[]"));
  const auto chain = add_chain(10);
  // Builds the expected reply from block numbers with the program's own encoder, so this test
  // checks which blocks are chosen and in what order, not how they are written.
  auto page_of = [&](std::initializer_list<int> numbers) {
    std::vector<records::Block> blocks;
    for (int n : numbers) blocks.push_back(chain[static_cast<std::size_t>(n - 1)]);
    std::string out;
    records::encode_blocks(out, blocks);
    return CommandReply(out);
  };
  // Pages count from 1 and hold four blocks, so page p skips (p - 1) * 4 of the newest. With ten
  // blocks page 3 skips 8 and has two left, and page 4 skips 12 and is empty.
  EXPECT_EQ(latest_blocks(store(), 1), page_of({10, 9, 8, 7}));
  EXPECT_EQ(latest_blocks(store(), 2), page_of({6, 5, 4, 3}));
  EXPECT_EQ(latest_blocks(store(), 3), page_of({2, 1}));
  EXPECT_EQ(latest_blocks(store(), 4), CommandReply("[]"));
  // Page 0 does not exist; taking 1 from it in unsigned arithmetic would wrap round to a huge
  // number.
  EXPECT_EQ(latest_blocks(store(), 0), CommandReply("[]"));
  // Pages whose skip would overflow the page arithmetic (or the server's count) answer [].
  for (std::uint64_t page : {std::uint64_t{1} << 61, std::uint64_t{1} << 62,
                             std::numeric_limits<std::uint64_t>::max()}) {
    // At four blocks a page, page 2^62 would skip (2^62 - 1) * 4 = 2^64 - 4 blocks, more than a
    // signed 64-bit count holds, and for the largest page the product no longer fits 64 bits at
    // all.
    EXPECT_EQ(latest_blocks(store(), page), CommandReply("[]")) << page;
  }
}

}  // namespace
}  // namespace app
