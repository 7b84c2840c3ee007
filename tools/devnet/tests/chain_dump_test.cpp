// A node's bootstrap from the development network: the devnet dumps its relay's chain with the
// real dump tool, the node downloads, extracts and restores it with the real restore tool, and
// ends with the relay's chain.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/mongo/tests/dev_database.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/node/bootstrap/bootstrap.hpp"
#include "src/node/bootstrap/testing/scratch_working_folder.hpp"
#include "src/store/blocks.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "tools/devnet/devnet.hpp"
#include "tools/devnet/tests/chain_fixture.hpp"

namespace node {
namespace {

namespace fs = std::filesystem;

class DevnetDump : public mongo::testing::DevDatabase {
 protected:
  void SetUp() override {
    const fs::path bin = fs::path(MONGORESTORE_PROGRAM).parent_path();
    ASSERT_TRUE(fs::exists(bin / "mongodump")) << "scripts/go-tools builds it";
    DevDatabase::SetUp();
    scratch_.emplace("mv_devnet_dump_", bin);
  }
  void TearDown() override {
    scratch_.reset();
    DevDatabase::TearDown();
  }

  std::optional<testing::ScratchWorkingFolder> scratch_;
};

TEST_F(DevnetDump, ANodeRestoresTheRelaysChainFromTheDevnetsDump) {
  const auto producer = devnet::testing::fresh_producer();
  std::vector<records::Block> chain;
  for (int i = 0; i < 5; ++i) {
    devnet::testing::next_block(chain, producer, devnet::testing::wallet_of(2));
  }
  devnet::DevnetOptions options;
  options.relays.front().chain = chain;
  options.service.dump_database_uri = mongo::testing::dev_database_uri();
  auto net = devnet::Devnet::start(options);
  ASSERT_TRUE(net) << net.error();

  mongo::Document relay;
  relay.append_utf8("addr", net->relay(0).p2p_address);
  ASSERT_TRUE(store::testing::insert_relay_document(database(), store::RelayList::kInUse, relay));
  base::testing::RecordingSink sink;
  BootstrapSettings settings{net->service_url(), mongo::testing::dev_database_uri()};
  auto done = bootstrap_from_dump(database(), sink, settings);
  ASSERT_TRUE(done) << done.error();

  EXPECT_EQ(*store::testing::count_blocks(database()), static_cast<std::int64_t>(chain.size()));
  auto newest = store::newest_block(database());
  ASSERT_TRUE(newest && newest->has_value());
  EXPECT_EQ(**newest, chain.back());
  EXPECT_TRUE(fs::exists(scratch_->path() / "etc/dump/Marrowvale/Marrowvale/Blocks.bson"));
}

}  // namespace
}  // namespace node
