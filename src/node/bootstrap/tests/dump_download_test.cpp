// The dump download over a loopback server: the file, the statuses and every failure text.

#include "src/node/bootstrap/dump_download.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/http/testing/loopback_server.hpp"
#include "src/base/testing/recording_sink.hpp"

namespace node {
namespace {

using http::testing::CannedReply;
using http::testing::LoopbackServer;
using http::testing::ServedRequest;

// Gives each test a folder of its own to download into and a sink that records the statuses; both
// are shared by all the rows of a test's table.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("mv_download_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string file(const char* name) const { return (folder_ / name).string(); }
  // A missing file reads as "" just like an empty one, so a test that must tell them apart asks
  // exists instead.
  static std::string read(const std::string& path) {
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
  }

  std::filesystem::path folder_;
  base::testing::RecordingSink sink_;
};

TEST_F(Download, WritesTheBodyReplacingAnOldFileAndReportsProgress) {
  std::string archive(1'000'000, '\0');
  // The period of 253 does not divide the usual power-of-two buffer sizes, so a block written at
  // the wrong place shows: 4,096 % 253 is 48, which means that neighbouring blocks of 4,096 bytes
  // start with different values.
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i % 253);
  LoopbackServer server([&archive](const ServedRequest&) {
    return CannedReply{200, archive, "application/zip"};
  });
  const std::string path = file("Marrowvale.zip");
  std::ofstream(path) << "an older, longer archive than this one would ever be";
  auto done = download_file(server.base_url() + "/downloads/Marrowvale.zip", path, sink_);
  ASSERT_TRUE(done) << done.error();
  // Equality also rules out the body having been appended to the old contents.
  EXPECT_EQ(read(path), archive);
  const auto statuses = sink_.values_of("status");
  // back() needs at least one status.
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), kDownloaded);
  // Chunks come in the sizes the connection gives, so only the form of the reports is fixed.
  for (std::size_t i = 0; i + 1 < statuses.size(); ++i) {
    EXPECT_TRUE(statuses[i].starts_with("Downloading Blockchain... ")) << statuses[i];
    EXPECT_TRUE(statuses[i].ends_with("%")) << statuses[i];
  }
}

TEST_F(Download, FailuresHaveTheirTexts) {
  struct Case {
    const char* what;
    // The two levels mean different things. An empty outer value keeps the reply's normal length,
    // while an outer value holding an empty inner one sends no length at all. A number is
    // announced as it stands, even if the body is shorter.
    std::optional<std::optional<std::size_t>> length;
    std::optional<std::size_t> stall_after;
    std::string starts_with;
    std::string file_holds;
  };
  const Case cases[] = {
      {"no length", std::optional<std::size_t>(), std::nullopt, std::string(kUnknownLength), ""},
      {"more promised than sent", std::optional<std::size_t>(20'000), std::nullopt,
       std::string(kStreamError), std::string(10'000, 'z')},
      {"stalled", std::nullopt, 4'000, std::string(kStreamError), std::string(4'000, 'z')},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&c](const ServedRequest&) {
      CannedReply reply{200, std::string(10'000, 'z'), "application/zip"};
      reply.content_length = c.length;
      reply.stall_after = c.stall_after;
      return reply;
    });
    const std::string path = file("dump.zip");
    // The second duration is the stall limit: one second without new bytes ends the row that stops
    // after 4,000.
    auto done = download_file(server.base_url() + "/downloads/dump.zip", path, sink_,
                              {std::chrono::seconds(10), std::chrono::seconds(1)});
    ASSERT_FALSE(done) << c.what;
    EXPECT_TRUE(done.error().starts_with(c.starts_with)) << c.what << ": " << done.error();
    // What arrived before a stream error stays in the file: 10,000 bytes of the promised 20,000,
    // or the 4,000 sent before the stall. Without a length nothing is written.
    EXPECT_EQ(read(path), c.file_holds) << c.what;
  }
}

// The service says how large the archive is: a service announcing 3,000,000,000 bytes once had
// them all downloaded and kept. Past the limit the download is refused by its stated length, no
// byte is written and no file is left.
TEST_F(Download, AnArchivePastItsLimitIsRefusedAndNoFileKept) {
  constexpr std::uint64_t kLimit = 10'000;
  struct Case {
    const char* what;
    std::size_t announced;
    bool endless;
    bool refused;
  };
  // The limit is inclusive: 10,001 announced bytes are refused and 10,000 are accepted.
  const Case cases[] = {
      {"three gigabytes announced", 3'000'000'000, true, true},
      {"one byte over", kLimit + 1, false, true},
      {"exactly the limit", kLimit, false, false},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&c](const ServedRequest&) {
      // The endless row needs only a 4,096-byte body, so three gigabytes are announced without
      // being held in memory.
      CannedReply reply{200, std::string(c.endless ? 4'096 : c.announced, 'z'), "application/zip"};
      reply.content_length = std::optional<std::size_t>(c.announced);
      reply.endless = c.endless;
      return reply;
    });
    const std::string path = file("dump.zip");
    auto done = download_file(server.base_url() + "/downloads/dump.zip", path, sink_,
                              {.stall_timeout = std::chrono::seconds(5), .max_bytes = kLimit});
    if (!c.refused) {
      ASSERT_TRUE(done) << c.what << ": " << done.error();
      EXPECT_EQ(read(path).size(), c.announced) << c.what;
      continue;
    }
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), std::string(kTooLargeArchive) + "10000 bytes") << c.what;
    // Checked with exists, because read could not tell a removed file from an empty one.
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
}

// A download is cut when bytes stop coming or the whole takes too long, never merely for being
// slow: bytes 1.2 s apart (below one a second on average) are no stall of 2 s, and an endless
// quick trickle meets the time limit.
TEST_F(Download, ASlowDownloadGoesOnUntilItStallsOrRunsOutOfTime) {
  struct Case {
    const char* what;
    std::string body;
    std::chrono::milliseconds pause;
    bool endless;
    std::chrono::milliseconds time_limit;
    bool succeeds;
  };
  // The four bytes of "zips" have at least three pauses between them, 3.6 s in all. That is longer
  // than the 2 s stall limit, yet no single gap reaches it, so the row succeeds only if the stall
  // clock starts again with each byte.
  const Case cases[] = {
      {"a slow trickle", "zips", std::chrono::milliseconds(1'200), false, std::chrono::minutes(1),
       true},
      {"an endless trickle", "z", std::chrono::milliseconds(10), true,
       std::chrono::milliseconds(500), false},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&c](const ServedRequest&) {
      CannedReply reply{200, c.body, "application/zip"};
      reply.byte_pause = c.pause;
      reply.endless = c.endless;
      // A million bytes at 10 ms each would take about 10,000 seconds, so the 500 ms limit always
      // comes first. Bytes arrive far too often for the stall limit to be the cause.
      if (c.endless) reply.content_length = std::optional<std::size_t>(1'000'000);
      return reply;
    });
    const std::string path = file("dump.zip");
    auto done = download_file(server.base_url() + "/downloads/dump.zip", path, sink_,
                              {std::chrono::seconds(10), std::chrono::seconds(2), c.time_limit});
    // error() may be read only when the download failed, hence the choice in the message.
    EXPECT_EQ(done.has_value(), c.succeeds) << c.what << ": " << (done ? "" : done.error());
    if (c.succeeds) {
      EXPECT_EQ(read(path), c.body) << c.what;
    } else {
      EXPECT_TRUE(done.error().starts_with(kStreamError)) << c.what << ": " << done.error();
    }
  }
}

// A service's error page is no archive: its status and its first words are the failure's text,
// and not one byte of it reaches the file.
TEST_F(Download, AStatusOutside2xxFailsWithTheStatusAndTheStartOfTheBody) {
  // Each control or non-ASCII byte is shown as one space: two for the line break, then four for
  // the tab, the byte 0x01 and the two bytes of the accented letter. The 300 letters after them
  // push the text past kShownBodyBytes, so the cut is tested too.
  const std::string long_reason = "line one\r\nline two\t\x01\xc3\xa9" + std::string(300, 'w');
  struct Case {
    int status;
    std::string body;
    std::string shown;
  };
  const Case cases[] = {
      {500, "dump: host: cannot start mongodump: No such file or directory",
       "dump: host: cannot start mongodump: No such file or directory"},
      {404, "", ""},
      {302, "moved", "moved"},
      {503, long_reason,
       ("line one  line two    " + std::string(300, 'w')).substr(0, kShownBodyBytes)},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&c](const ServedRequest&) {
      return CannedReply{c.status, c.body, "text/plain"};
    });
    const std::string path = file("dump.zip");
    auto done = download_file(server.base_url() + "/downloads/dump.zip", path, sink_);
    ASSERT_FALSE(done) << c.status;
    // The separator stays even when the body is empty, so the 404 row ends in "404: ".
    EXPECT_EQ(done.error(),
              std::string(kRefusedStatus) + std::to_string(c.status) + ": " + c.shown);
    EXPECT_EQ(read(path), "") << c.status;
    // The sink is never cleared between rows, so a status from any earlier row would show here as
    // well.
    EXPECT_TRUE(sink_.values_of("status").empty()) << c.status;
  }
}

TEST_F(Download, NoServerAndNoFolderAreTheirOwnFailures) {
  std::uint16_t closed = 0;
  {
    // The server lives only in this block. It supplies a port that was free a moment ago and has
    // no listener once the block ends.
    LoopbackServer gone([](const ServedRequest&) { return CannedReply{}; });
    closed = gone.port();
  }
  auto refused = download_file("http://127.0.0.1:" + std::to_string(closed) + "/downloads/x.zip",
                               file("x.zip"), sink_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(kRequestFailed)) << refused.error();

  // The missing folder is reported rather than a failed request, so the output file has to be
  // opened before the server is contacted.
  auto no_folder =
      download_file("http://127.0.0.1:1/x.zip", (folder_ / "missing" / "x.zip").string(), sink_);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with(kCannotCreate)) << no_folder.error();
  // Covers both attempts: neither got far enough to report progress.
  EXPECT_TRUE(sink_.values_of("status").empty());
}

}  // namespace
}  // namespace node
