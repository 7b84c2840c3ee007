// Both update paths against a loopback service: what the page hears and what standard output
// shows for no update, a verified update (with the restart), a refused package and a failed
// check; both paths at once; and the progress percent's arithmetic.

#include "src/app/updates.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/http/testing/loopback_server.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/testing/manifest.hpp"
#include "platform/updater/testing/minisign_signer.hpp"
#include "src/base/settings.hpp"
#include "src/base/testing/recording_sink.hpp"

namespace app {
namespace {

// The length matters: the percent cases and the "Some(3000)" line below count on 3000 bytes.
const std::string kPackage(3000, 'p');

// The server's handler reads manifest and package when a request arrives, so a test may change
// them up to its check. Both are declared before the server and therefore outlive it.
struct UpdatePaths : ::testing::Test {
  updater::testing::MinisignSigner signer{crypto::Ed25519Seed{9}};
  std::string manifest;
  std::string package = kPackage;
  http::testing::LoopbackServer server{[this](const http::testing::ServedRequest& request) {
    if (request.path == "/downloads/updates.json")
      return std::optional(http::testing::CannedReply(200, manifest));
    if (request.path == "/downloads/pkg") {
      return std::optional(http::testing::CannedReply(200, package, "application/octet-stream"));
    }
    // Any other path is a 404, which the failed-check case uses with an address the server does
    // not know.
    return std::optional(http::testing::CannedReply(404, ""));
  }};
  // The process id keeps test processes that run at the same time apart. Tests within one process
  // reuse the name, so TearDown has to remove the folder.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("mv_updates_" + std::to_string(::getpid()));
  updater::UpdaterConfig config;
  base::testing::RecordingSink events;
  std::vector<std::string> restarts;
  // Only records the program and returns, so the code after a restart runs here and the test can
  // look at the result.
  Restart restart = [this](const std::string& program) { restarts.push_back(program); };

  void SetUp() override {
    std::filesystem::create_directories(folder);
    config.endpoint = server.base_url() + "/downloads/updates.json";
    config.pubkey = signer.public_key_setting();
    // The releases offered below are measured against this: 0.32.2 is equal and so no update,
    // 0.33.0 is newer.
    config.current = {0, 32, 2};
    config.program_path = (folder / "marrowvale").string();
    // The unnamed stream closes at the end of the statement, so the file is complete before an
    // update replaces it.
    std::ofstream(config.program_path) << "old";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The manifest is empty until this is called, so call it before a check. The signature is taken
  // as given and need not fit the package.
  void offer(const std::string& version, const std::string& signature) {
    manifest =
        updater::testing::manifest_json(version, server.base_url() + "/downloads/pkg", signature);
  }
  // Signs kPackage, not the member package: a test that changes the package must sign its own
  // bytes.
  std::string signature() const {
    return signer.sign_for_manifest(crypto::bytes_of(kPackage), true);
  }
  // Gives each event as its name, a space and its JSON text, so status texts appear in quotes.
  // Progress is left out because the number of its events depends on how the download is split
  // into chunks.
  std::vector<std::string> names() const {
    std::vector<std::string> seen;
    for (const auto& event : events.events()) {
      if (event.name != "progress") seen.push_back(event.name + " " + event.payload.json_text());
    }
    return seen;
  }
};

TEST_F(UpdatePaths, NoNewerReleaseIsNoUpdate) {
  offer("0.32.2", signature());
  EXPECT_TRUE(check_for_updates(events, config, restart).has_value());
  EXPECT_EQ(names(),
            (std::vector<std::string>{"available false", "status \"No updates available\""}));
  std::ostringstream out, err;
  auto_update(config, out, err, restart);
  EXPECT_EQ(out.str(), "No updates available\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(restarts.empty());
}

TEST_F(UpdatePaths, AVerifiedUpdateIsInstalledAndRestarts) {
  offer("0.33.0", signature());
  EXPECT_TRUE(check_for_updates(events, config, restart).has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"available true", "status \"Download finished\"",
                                               "status \"Update installed\""}));
  // However the chunks fall, the last one brings the count to 3000 of 3000, which is 100.
  const auto percents = events.values_of("progress");
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), "100");
  EXPECT_EQ(restarts, std::vector<std::string>{config.program_path});

  // The first path has replaced the file, so the old content is put back for the second. The
  // configured version is still 0.32.2, so 0.33.0 is offered again.
  std::ofstream(config.program_path) << "old";
  std::ostringstream out, err;
  auto_update(config, out, err, restart);
  // Only the end of the output is fixed; the "downloaded" lines before it vary with the chunks.
  EXPECT_TRUE(
      out.str().ends_with("downloaded 3000 from Some(3000)\ndownload finished\nupdate installed\n"))
      << out.str();
  // The record still holds the first path's restart, so two means one for each path.
  EXPECT_EQ(restarts.size(), 2u);
  EXPECT_TRUE(err.str().empty());
}

TEST_F(UpdatePaths, ARefusedPackageIsReportedAndNothingRestarts) {
  offer("0.33.0", "");  // unsigned
  const auto result = check_for_updates(events, config, restart);
  const std::string error(updater::errors::kUnsigned);
  EXPECT_EQ(result.error(), "Failed to download and install update: " + error);
  // The error is placed between the quotes unescaped, so this comparison holds only for error
  // texts that JSON does not need to escape.
  EXPECT_EQ(names().back(), "status \"Update failed: " + error + "\"");
  std::ostringstream out, err;
  auto_update(config, out, err, restart);
  EXPECT_EQ(err.str(), "Failed to download and install update: " + error + "\n");
  EXPECT_TRUE(restarts.empty());

  config.endpoint = server.base_url() + "/missing.json";
  const auto failed = check_for_updates(events, config, restart);
  const std::string check_error = std::string(updater::errors::kManifestStatus) + "404";
  EXPECT_EQ(failed.error(), "Failed to check for updates: " + check_error);
  EXPECT_EQ(names().back(), "status \"Update check failed: " + check_error + "\"");
}

// The updates view opened while the start-up check downloads: each path installs a whole
// package, and the program each restarts is the verified one.
TEST_F(UpdatePaths, BothPathsAtOnceEachInstallTheWholePackage) {
  package = std::string(4 << 20, 'q');
  // Marks the first byte of each 4096-byte block with the low eight bits of its number: block 3
  // gets 3, block 256 gets 0 again. Blocks lost or swapped by mixing two downloads then change the
  // content, unless they lie a multiple of 256 blocks apart.
  for (std::size_t i = 0; i < package.size(); i += 4096) package[i] = static_cast<char>(i >> 12);
  offer("0.33.0", signer.sign_for_manifest(crypto::bytes_of(package), true));
  std::mutex restarted_lock;
  std::vector<std::string> restarted_programs;
  // Called from both threads. It reads the program file at the moment of the restart, so it sees
  // what that path is about to start; the lock covers only the shared list, not the reading.
  const Restart record_program = [&](const std::string& program) {
    std::ifstream file(program, std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::lock_guard lock(restarted_lock);
    restarted_programs.push_back(std::move(content));
  };
  // Neither thread goes on before both have arrived, so the two updates overlap as far as
  // possible.
  std::latch start(2);
  std::expected<void, std::string> command;
  std::ostringstream out, err;
  std::thread view([&] {
    start.arrive_and_wait();
    command = check_for_updates(events, config, record_program);
  });
  std::thread startup([&] {
    start.arrive_and_wait();
    auto_update(config, out, err, record_program);
  });
  // The threads write command, out and err without a lock, so these may be read only after both
  // joins.
  view.join();
  startup.join();

  EXPECT_TRUE(command.has_value()) << command.error();
  EXPECT_TRUE(err.str().empty()) << err.str();
  ASSERT_EQ(restarted_programs.size(), 2u);
  // A plain truth check keeps a failure from printing two 4 MiB strings.
  for (const std::string& program : restarted_programs) EXPECT_TRUE(program == package);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  // Only the program itself may remain: a leftover of either download would show up as a second
  // name.
  EXPECT_EQ(left, std::vector<std::string>{"marrowvale"});
}

// A default that is no key would refuse every release.
TEST(UpdaterKey, TheDefaultIsAMinisignPublicKey) {
  EXPECT_EQ(base::kUpdaterPubkey.size(), 152u);
  EXPECT_TRUE(updater::read_public_key(base::kUpdaterPubkey).has_value());
}

TEST(ProgressPercent, IsCutAndLimited) {
  // 2000 of 3000 is 66.67 and is cut to 66, not rounded. 4500 of 3000 gives 150, as 100 is no
  // limit. 0 of 0 is not a number and gives 0, while 5 of 0 is infinite and gives the largest
  // 32-bit value.
  const std::tuple<std::uint64_t, std::uint64_t, std::uint32_t> cases[] = {
      {1000, 3000, 33},
      {2000, 3000, 66},
      {3000, 3000, 100},
      {4500, 3000, 150},
      {0, 0, 0},
      {5, 0, 4294967295u},
      {~std::uint64_t{0}, 1, 4294967295u}};
  for (const auto& [received, total, percent] : cases) {
    EXPECT_EQ(progress_percent(received, total), percent) << received << "/" << total;
  }
}

}  // namespace
}  // namespace app
