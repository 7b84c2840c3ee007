// The handshake sync with the chain-dump bootstrap it runs, against a loopback dump service, the
// real restore tool and the development database.

#include "src/node/sync/handshake_sync.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/testing/loopback_server.hpp"
#include "platform/zip/testing/zip_writer.hpp"
#include "src/node/bootstrap/testing/bootstrap_test.hpp"
#include "src/store/documents.hpp"
#include "src/store/testing/stored_documents.hpp"

namespace node {
namespace {

using http::testing::LoopbackServer;

using HandshakeSyncWithDump = testing::BootstrapTest;

records::Block block_numbered(std::int64_t number) {
  records::Block block;
  block.header.number = number;
  block.header.hash = "hash-" + std::to_string(number);
  block.header.previous = "hash-" + std::to_string(number - 1);
  return block;
}

std::int64_t blocks_with_hash(const mongo::Database& db, const std::string& hash) {
  return *store::testing::count_blocks_with_hash(db, hash);
}

// A dump whose "Blocks" holds block 1 only, as a dump made before the reply's newer blocks.
zip::testing::Bytes blocks_dump() {
  const auto document = store::block_to_document(block_numbered(1));
  const auto bytes = document->bytes();
  return zip::testing::make_zip(std::vector<zip::testing::EntrySpec>{
      {"dump/Marrowvale/Blocks.bson", 0, zip::testing::Bytes(bytes.begin(), bytes.end())}});
}

TEST_F(HandshakeSyncWithDump, HandshakeBlocksTheRestoreReplacedAreStoredAgainOnce) {
  add_relay();
  LoopbackServer server(
      service(R"({"status":"ok","url":"","zip_name":"Marrowvale.zip"})", blocks_dump()));
  const std::vector<records::Block> reply = {block_numbered(1), block_numbered(2),
                                             block_numbered(3)};
  auto done = run_handshake_sync(database(), sink_, reply, settings(server));
  ASSERT_TRUE(done) << done.error();
  // Without the second pass blocks 2 and 3 are gone while the loop knows their hashes.
  for (const auto& block : reply) {
    EXPECT_EQ(blocks_with_hash(database(), block.header.hash), 1) << block.header.number;
  }
}

TEST_F(HandshakeSyncWithDump, AFailedRestoreLeavesTheHandshakeBlocksStored) {
  LoopbackServer server(service("{}", {}));
  auto done = run_handshake_sync(database(), sink_, {block_numbered(1)}, settings(server));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), std::string(kSyncingError) + std::string(kNoRelay));
  EXPECT_EQ(blocks_with_hash(database(), "hash-1"), 1);
}

}  // namespace
}  // namespace node
