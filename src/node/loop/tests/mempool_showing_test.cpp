#include "src/node/loop/mempool_showing.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "src/base/testing/recording_sink.hpp"
#include "src/records/chain_json.hpp"

namespace node {
namespace {

class MempoolShowingTest : public ::testing::Test {
 protected:
  std::shared_ptr<MempoolShowing> showing(std::chrono::milliseconds spacing) {
    auto made = std::make_shared<MempoolShowing>(sink_, cells_, spacing);
    made->bind(strand_);
    return made;
  }
  // Adds a pending transaction and tells the showing, on the strand.
  void add(const std::shared_ptr<MempoolShowing>& showing, const std::string& hash) {
    boost::asio::post(strand_, [this, showing, hash] {
      records::Transaction transaction;
      transaction.hash = hash;
      cells_->mempool.insert(hash, transaction);
      showing->changed();
    });
  }
  std::string as_shown() const {
    std::string json;
    records::encode_transactions(json, cells_->mempool.values());
    return json;
  }

  boost::asio::io_context io_;
  boost::asio::any_io_executor strand_ = boost::asio::make_strand(io_);
  std::shared_ptr<base::testing::RecordingSink> sink_ =
      std::make_shared<base::testing::RecordingSink>();
  std::shared_ptr<LoopCells> cells_ = std::make_shared<LoopCells>();
};

TEST_F(MempoolShowingTest, WithoutASpacingEveryChangeIsShownAtOnce) {
  auto shown = showing(std::chrono::milliseconds(0));
  std::vector<std::string> expected;
  for (const char* hash : {"a", "b", "c"}) {
    add(shown, hash);
    io_.run();
    io_.restart();
    expected.push_back(as_shown());
  }
  EXPECT_EQ(sink_->values_of("mempool"), expected);
}

// A burst of changes costs two showings: the first at once, then one at the end of the spacing
// with everything the burst left pending.
TEST_F(MempoolShowingTest, ChangesWithinASpacingAreShownOnceAtItsEndAsTheMempoolIsThen) {
  auto shown = showing(std::chrono::seconds(1));
  add(shown, "first");
  for (int i = 0; i < 50; ++i) add(shown, "later " + std::to_string(i));
  boost::asio::post(strand_, [this] { EXPECT_EQ(sink_->values_of("mempool").size(), 1u); });
  io_.run();  // until the late showing has run: it is the last work there is
  const auto events = sink_->values_of("mempool");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events.back(), as_shown());
}

TEST_F(MempoolShowingTest, ALateShowingAfterTheRunEndedShowsNothing) {
  auto shown = showing(std::chrono::seconds(1));
  add(shown, "first");
  add(shown, "second");
  boost::asio::post(strand_, [&shown] { shown.reset(); });
  io_.run();
  EXPECT_EQ(sink_->values_of("mempool").size(), 1u);
}

// The loop state of a suite that runs no loop is never bound: nothing could run a late showing.
TEST_F(MempoolShowingTest, UnboundEveryChangeIsShownAtOnce) {
  auto shown = std::make_shared<MempoolShowing>(sink_, cells_, std::chrono::seconds(1));
  add(shown, "a");
  add(shown, "b");
  io_.run();
  EXPECT_EQ(sink_->values_of("mempool").size(), 2u);
}

}  // namespace
}  // namespace node
