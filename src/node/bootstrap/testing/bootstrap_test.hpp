#pragma once
// For suites of the chain-dump bootstrap and of what runs it: the development database, a
// scratch current folder with the real restore tool on the search path, a loopback dump service
// and the bootstrap's settings for it. The suite's build defines MONGORESTORE_PROGRAM.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/http/testing/loopback_server.hpp"
#include "platform/mongo/tests/dev_database.hpp"
#include "platform/zip/testing/zip_writer.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/node/bootstrap/bootstrap.hpp"
#include "src/node/bootstrap/testing/scratch_working_folder.hpp"
#include "src/store/relays.hpp"
#include "src/store/testing/stored_documents.hpp"

namespace node::testing {

class BootstrapTest : public mongo::testing::DevDatabase {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(MONGORESTORE_PROGRAM)) << "scripts/go-tools builds it";
    DevDatabase::SetUp();
    scratch_.emplace("mv_bootstrap_", std::filesystem::path(MONGORESTORE_PROGRAM).parent_path());
  }
  void TearDown() override {
    scratch_.reset();
    DevDatabase::TearDown();
  }

  void add_relay() {
    mongo::Document relay;
    relay.append_utf8("addr", "/ip4/127.0.0.1/tcp/1");
    ASSERT_TRUE(store::testing::insert_relay_document(database(), store::RelayList::kInUse, relay));
  }
  http::testing::LoopbackServer::Handler service(std::string info, zip::testing::Bytes archive,
                                                 int archive_status = 200) {
    return [info, archive, archive_status](const http::testing::ServedRequest& request)
               -> std::optional<http::testing::CannedReply> {
      if (request.path == "/jrpc/lblockchain") return http::testing::CannedReply{200, info};
      return http::testing::CannedReply{archive_status, std::string(archive.begin(), archive.end()),
                                        "application/zip"};
    };
  }
  BootstrapSettings settings(const http::testing::LoopbackServer& server) const {
    return {server.base_url(), mongo::testing::dev_database_uri(), std::chrono::seconds(10),
            std::chrono::seconds(5), std::chrono::seconds(60)};
  }

  std::optional<ScratchWorkingFolder> scratch_;
  base::testing::RecordingSink sink_;
};

}  // namespace node::testing
