// The window's end of the process: a fatal end of the node is shown before the process ends.

#include "src/app/process_end.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <random>

#include "src/base/testing/recording_sink.hpp"
#include "src/base/write_log.hpp"

namespace app {
namespace {

constexpr auto kWait = std::chrono::seconds(30);

// In a folder of its own: the log file is written in the current folder.
class ProcessEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("mvtest_process_end_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  ProcessEnd make(std::chrono::milliseconds readable_for) {
    return ProcessEnd(page_, readable_for, [this](int code) {
      std::lock_guard lock(mutex_);
      ended_.push_back(code);
    });
  }
  std::vector<int> ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  std::shared_ptr<base::testing::RecordingSink> page_ =
      std::make_shared<base::testing::RecordingSink>();

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
  std::mutex mutex_;
  std::vector<int> ended_;
};

// The reason goes to the page once: shown by the end when the node has not shown it already.
TEST_F(ProcessEndTest, AFatalEndShowsItsReasonOnceAndEndsWithItsCode) {
  struct Case {
    const char* name;
    bool shown_by_node;
  };
  for (const Case c : {Case{"not shown yet", false}, Case{"shown by the node", true}}) {
    page_ = std::make_shared<base::testing::RecordingSink>();
    ProcessEnd end = make(std::chrono::milliseconds(1));
    end.emit_text("status", "Block Received");
    base::write_log("Failed to publish block: no peers");
    if (c.shown_by_node) end.emit_text("error", "Failed to publish block: no peers");
    end.node_ends(1);
    EXPECT_EQ(page_->values_of("error"),
              std::vector<std::string>{"Failed to publish block: no peers"})
        << c.name;
    EXPECT_EQ(page_->values_of("status"), std::vector<std::string>{"Block Received"}) << c.name;
    EXPECT_EQ(ended().back(), 1) << c.name;
  }
}

// However long the reason would be shown, closing the application ends the process at once,
// with the node's code, not the close's.
TEST_F(ProcessEndTest, ClosingWhileTheReasonIsShownEndsAtOnceWithTheFatalCode) {
  ProcessEnd end = make(std::chrono::minutes(10));
  base::write_log("Failed to choose leader: database down");
  auto node = std::async(std::launch::async, [&end] { end.node_ends(1); });
  ASSERT_TRUE(page_->wait_for(
      "error", [](auto&) { return true; }, kWait));
  end.person_closes(0);
  ASSERT_EQ(node.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(ended(), std::vector<int>{1});
}

TEST_F(ProcessEndTest, EveryOtherEndIsAtOnceAndShowsNothing) {
  struct Case {
    const char* name;
    bool by_node;
    int code;
  };
  const Case cases[] = {{"the node ends with 0", true, 0}, {"the person closes", false, 0}};
  for (const Case& c : cases) {
    ProcessEnd end = make(std::chrono::minutes(10));
    if (c.by_node) {
      end.node_ends(c.code);
    } else {
      end.person_closes(c.code);
    }
    EXPECT_EQ(ended().back(), c.code) << c.name;
  }
  EXPECT_TRUE(page_->values_of("error").empty());
}

}  // namespace
}  // namespace app
