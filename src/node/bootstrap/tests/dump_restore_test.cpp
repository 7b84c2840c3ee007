// The restore phase with a stand-in restore tool on the search path: a script that records its
// command line and fails for the collection "bad" with a message on standard error.

#include "src/node/bootstrap/dump_restore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/base/testing/recording_sink.hpp"
#include "src/node/bootstrap/testing/scratch_working_folder.hpp"

namespace node {
namespace {

namespace fs = std::filesystem;

// Runs the restore step against a shell script named mongorestore, so no database is needed. SetUp
// makes a scratch folder with a bin folder for the search path and a dump folder for the input; a
// test then installs the script or leaves it out, puts files in place and calls the restore. The
// outcome is read from three places: the returned error, the statuses in the sink, and the files
// that the run leaves in the scratch folder.
class Restore : public ::testing::Test {
 protected:
  // The search path is needed before scratch_ exists, so the folder's name is spelled out here; it
  // has to agree with scratch_->path(), under which the script is later installed.
  void SetUp() override {
    const fs::path folder = fs::temp_directory_path() / ("mv_bsons_" + std::to_string(getpid()));
    scratch_.emplace("mv_bsons_", folder / "bin", testing::ScratchWorkingFolder::SearchPath::kOnly);
    fs::create_directories(scratch_->path() / "bin");
    fs::create_directories(scratch_->path() / "dump");
  }
  void TearDown() override { scratch_.reset(); }
  void install_tool() const {
    const fs::path tool = scratch_->path() / "bin" / "mongorestore";
    // Each argument goes on its own line, appended to the calls file. $4 is the collection name,
    // as --uri, its value and --collection come before it. The octal byte 377 (0xFF) cannot occur
    // in UTF-8, which gives the log something to replace.
    std::ofstream(tool) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" >> "
                        << (scratch_->path() / "calls").string()
                        << "\n"
                           "[ \"$4\" = bad ] && { printf 'bad \\377 file' >&2; exit 1; }\n"
                           "exit 0\n";
    fs::permissions(tool, fs::perms::owner_all);
  }
  void put(const char* name) const { std::ofstream(scratch_->path() / "dump" / name) << "x"; }
  std::string read(const fs::path& path) const {
    std::ostringstream bytes;
    bytes << std::ifstream(path).rdbuf();
    return bytes.str();
  }

  std::optional<testing::ScratchWorkingFolder> scratch_;
  RestoreTarget target_{"mongodb://127.0.0.1:27017", "mvtest_restore"};
  base::testing::RecordingSink sink_;
};

TEST_F(Restore, RunsTheToolWithTheFixedCommandLineOnTheAbsolutePath) {
  install_tool();
  put("Blocks.bson");
  // The relative path resolves only because the working directory is the scratch folder.
  auto done = restore_bson_file(target_, "dump/Blocks.bson", "Blocks", sink_);
  ASSERT_TRUE(done) << done.error();
  const std::string path = (fs::current_path() / "dump/Blocks.bson").string();
  // As the script appends, an exact match also shows that it ran once.
  EXPECT_EQ(read(scratch_->path() / "calls"),
            "--uri\nmongodb://127.0.0.1:27017\n--collection\nBlocks\n--db\n"
            "mvtest_restore\n--drop\n" +
                path + "\n");
  EXPECT_EQ(
      sink_.values_of("status"),
      (std::vector<std::string>{"Running mongorestore command...", "Using absolute path: " + path,
                                "Successfully restored BSON file"}));
}

TEST_F(Restore, AFailingFileStopsTheRestoreWithTheToolsErrorInTheLog) {
  install_tool();
  put("bad.bson");
  put("bad.metadata.json");
  auto done = restore_dump_folder(target_, scratch_->path() / "dump", sink_);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), kRestoreFailed);
  const auto statuses = sink_.values_of("status");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                      "Error inserting BSON file: Failed to restore BSON file"),
            statuses.end());
  // The 0xFF byte arrives in the log as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_NE(read(scratch_->path() / "marrowvale.log").find("bad \xEF\xBF\xBD file"),
            std::string::npos);
}

TEST_F(Restore, FolderOutcomes) {
  struct Case {
    const char* what;
    bool tool;
    std::vector<const char*> files;
    std::optional<std::string_view> error;
  };
  const Case cases[] = {
      {"only metadata", true, {"x.metadata.json"}, kNoBsonFiles},
      {"no tool on the path", false, {"Blocks.bson"}, kExecuteFailed},
      {"two good files",
       true,
       {"Blocks.bson", "validators.bson", "Blocks.metadata.json"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    // The first case installs the script, so without emptying bin the second would find it.
    fs::remove_all(scratch_->path() / "dump");
    fs::remove_all(scratch_->path() / "bin");
    fs::create_directories(scratch_->path() / "dump");
    fs::create_directories(scratch_->path() / "bin");
    if (c.tool) install_tool();
    for (const char* file : c.files) put(file);
    base::testing::RecordingSink sink;
    auto done = restore_dump_folder(target_, scratch_->path() / "dump", sink);
    const auto statuses = sink.values_of("status");
    // Metadata files are announced too: the last case expects 3 although only 2 are BSON files.
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const std::string& s) { return s.starts_with("Found file: "); }),
              static_cast<long>(c.files.size()))
        << c.what;
    if (c.error) {
      ASSERT_FALSE(done) << c.what;
      EXPECT_EQ(done.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(done) << c.what << ": " << done.error();
      EXPECT_EQ(statuses.back(), kInserted);
    }
  }
  base::testing::RecordingSink sink;
  auto missing = restore_dump_folder(target_, scratch_->path() / "nowhere", sink);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kReadDirectoryFailed);
  EXPECT_TRUE(sink.values_of("status").back().starts_with("Error reading directory: "));
}

}  // namespace
}  // namespace node
