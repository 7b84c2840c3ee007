// The updater against a loopback service: the manifest's answers, and packages that are good,
// badly signed, unsigned, truncated, refused, too large or changed on disk before they are
// verified; on every refusal the program file is untouched. A download never writes into a file
// that was there before it.

#include "platform/updater/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/http/testing/loopback_server.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/testing/manifest.hpp"
#include "platform/updater/testing/minisign_signer.hpp"

namespace updater {
namespace {

using testing::seed;

const std::string kOldProgram = "#!/bin/sh\necho old\n";
const std::string kNewProgram = std::string(3000, 'n');

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct UpdaterTest : ::testing::Test {
  testing::MinisignSigner signer{seed(7)};
  std::map<std::string, http::testing::CannedReply> routes;
  http::testing::LoopbackServer server{[this](const http::testing::ServedRequest& request) {
    const auto found = routes.find(request.path);
    return std::optional(found == routes.end() ? http::testing::CannedReply(404, "")
                                               : found->second);
  }};
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("mv_updater_" + std::to_string(::getpid()));
  UpdaterConfig config;

  void SetUp() override {
    std::filesystem::create_directories(folder);
    config.endpoint = server.base_url() + "/downloads/updates.json";
    config.pubkey = signer.public_key_setting();
    config.current = {0, 32, 2};
    config.program_path = (folder / "marrowvale").string();
    std::ofstream(config.program_path, std::ios::binary) << kOldProgram;
    ::chmod(config.program_path.c_str(), 0750);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void serve(const std::string& version, const std::string& signature,
             http::testing::CannedReply package = {200, kNewProgram, "application/octet-stream"}) {
    routes["/downloads/updates.json"] = {
        200, testing::manifest_json(version, server.base_url() + "/downloads/pkg", signature)};
    routes["/downloads/pkg"] = std::move(package);
  }

  struct Outcome {
    std::expected<void, std::string> result;
    std::uint64_t received = 0;
    int finished = 0;
  };
  Outcome install(const std::function<void()>& on_finish = {}) {
    const auto update = check(config);
    EXPECT_TRUE(update.has_value() && update->has_value());
    Outcome outcome;
    outcome.result = download_and_install(
        config, **update,
        [&](std::size_t length, std::optional<std::uint64_t>) { outcome.received += length; },
        [&] {
          ++outcome.finished;
          if (on_finish) on_finish();
        });
    return outcome;
  }
  // The files of the folder other than the program.
  std::vector<std::filesystem::path> staged_files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path() != config.program_path) found.push_back(entry.path());
    }
    return found;
  }
  void expect_untouched(const std::string& why) {
    EXPECT_EQ(read_file(config.program_path), kOldProgram) << why;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1)
        << why << ": the partial download stays behind";
  }
};

TEST_F(UpdaterTest, TheManifestTellsWhetherThereIsAnUpdate) {
  const std::string signature = signer.sign_for_manifest(crypto::bytes_of(kNewProgram), true);
  for (const auto& [version, is_update] :
       {std::pair{"0.32.2", false}, {"0.32.1", false}, {"v0.32.3", true}, {"1.0.0-rc1", true}}) {
    serve(version, signature);
    const auto update = check(config);
    ASSERT_TRUE(update.has_value()) << version << update.error();
    EXPECT_EQ(update->has_value(), is_update) << version;
  }
  config.target = "windows-x86_64";  // no entry for this target
  EXPECT_FALSE(check(config)->has_value());

  for (const std::string& body : {std::string("{}"), std::string("[1]"),
                                  std::string("{\"version\":\"x\"}"), std::string("not json")}) {
    routes["/downloads/updates.json"] = {200, body};
    EXPECT_EQ(check(config).error(), errors::kBadManifest) << body;
  }
  routes.erase("/downloads/updates.json");
  EXPECT_EQ(check(config).error(), std::string(errors::kManifestStatus) + "404");
}

TEST_F(UpdaterTest, AVerifiedPackageReplacesTheProgramFile) {
  for (bool prehashed : {true, false}) {
    std::ofstream(config.program_path, std::ios::binary) << kOldProgram;
    serve("0.33.0", signer.sign_for_manifest(crypto::bytes_of(kNewProgram), prehashed));
    const Outcome outcome = install();
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(outcome.received, kNewProgram.size());
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(read_file(config.program_path), kNewProgram);
    struct stat info {};
    ASSERT_EQ(::stat(config.program_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);  // the program's permissions are kept
  }
}

TEST_F(UpdaterTest, RefusesEveryPackageTheKeyHasNotSigned) {
  const testing::MinisignSigner other(seed(8));
  const auto bytes = crypto::bytes_of(kNewProgram);
  http::testing::CannedReply truncated{200, kNewProgram, "application/octet-stream"};
  truncated.content_length = std::optional<std::size_t>(kNewProgram.size() + 1000);
  http::testing::CannedReply changed{200, kNewProgram + "x", "application/octet-stream"};
  struct Case {
    std::string name;
    std::string signature;
    http::testing::CannedReply package;
    std::string error;  // empty: any text
  };
  const Case cases[] = {
      {"signed with another key",
       other.sign_for_manifest(bytes, true),
       {200, kNewProgram, "application/octet-stream"},
       std::string(errors::kOtherKey)},
      {"another package than the signed one", signer.sign_for_manifest(bytes, false), changed,
       std::string(errors::kSignatureMismatch)},
      {"unsigned",
       "",
       {200, kNewProgram, "application/octet-stream"},
       std::string(errors::kUnsigned)},
      {"a signature that is no signature",
       "bm90IGEgc2lnbmF0dXJl",
       {200, kNewProgram, "application/octet-stream"},
       std::string(errors::kBadSignature)},
      {"truncated", signer.sign_for_manifest(bytes, true), truncated, ""},
      {"refused",
       signer.sign_for_manifest(bytes, true),
       {404, "gone", "text/plain"},
       std::string(errors::kDownloadStatus) + "404"},
  };
  for (const Case& c : cases) {
    serve("0.33.0", c.signature, c.package);
    const Outcome outcome = install();
    ASSERT_FALSE(outcome.result.has_value()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.result.error(), c.error) << c.name;
    }
    expect_untouched(c.name);
  }
  // A key setting that is not a key refuses even a good package.
  serve("0.33.0", signer.sign_for_manifest(bytes, true));
  config.pubkey = "bm90IGEga2V5";
  EXPECT_EQ(install().result.error(), errors::kBadPublicKey);
  expect_untouched("no key");
}

TEST_F(UpdaterTest, APackageOverTheSizeLimitIsRefused) {
  const auto bytes = crypto::bytes_of(kNewProgram);
  struct Case {
    std::string name;
    std::uint64_t limit;
    std::optional<std::size_t> announced;  // nullopt: no Content-Length, the body runs to the end
    bool installed;
  };
  const Case cases[] = {
      {"announced, one byte over", kNewProgram.size() - 1, kNewProgram.size(), false},
      {"not announced, one byte over", kNewProgram.size() - 1, std::nullopt, false},
      {"announced above the limit, sent within it", kNewProgram.size(), kNewProgram.size() + 1,
       false},
      {"exactly the limit", kNewProgram.size(), kNewProgram.size(), true},
      {"exactly the limit, not announced", kNewProgram.size(), std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::ofstream(config.program_path, std::ios::binary) << kOldProgram;
    http::testing::CannedReply package{200, kNewProgram, "application/octet-stream"};
    package.content_length = c.announced;
    serve("0.33.0", signer.sign_for_manifest(bytes, false), package);
    config.max_package_bytes = c.limit;
    const Outcome outcome = install();
    if (c.installed) {
      EXPECT_TRUE(outcome.result.has_value()) << c.name << ": " << outcome.result.error();
      EXPECT_EQ(read_file(config.program_path), kNewProgram) << c.name;
    } else {
      ASSERT_FALSE(outcome.result.has_value()) << c.name;
      EXPECT_EQ(outcome.result.error(),
                std::string(errors::kTooLarge) + std::to_string(c.limit) + " bytes")
          << c.name;
      EXPECT_LE(outcome.received, c.limit) << c.name;
      expect_untouched(c.name);
    }
  }
}

// What is installed is what was verified: a staged package changed on disk after its download
// fails verification, whichever kind of signature it has.
TEST_F(UpdaterTest, AStagedPackageChangedOnDiskIsRefused) {
  for (bool prehashed : {true, false}) {
    serve("0.33.0", signer.sign_for_manifest(crypto::bytes_of(kNewProgram), prehashed));
    const Outcome outcome = install([&] {
      const auto staged = staged_files();
      ASSERT_EQ(staged.size(), 1u);
      std::fstream file(staged.front(), std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(100);
      file.put('X');
    });
    EXPECT_EQ(outcome.finished, 1);
    ASSERT_FALSE(outcome.result.has_value()) << "prehashed " << prehashed;
    EXPECT_EQ(outcome.result.error(), errors::kSignatureMismatch) << "prehashed " << prehashed;
    expect_untouched("changed on disk");
  }
}

// A file or link already in the staged package's place (another download's, or one planted
// there) is neither written into nor installed.
TEST_F(UpdaterTest, ADownloadStagesItsPackageInAFileOfItsOwn) {
  const std::string kTheirs = "another download's bytes";
  const auto outside =
      std::filesystem::temp_directory_path() / ("mv_updater_outside_" + std::to_string(::getpid()));
  const std::string taken = config.program_path + ".update";
  for (bool as_link : {false, true}) {
    std::ofstream(config.program_path, std::ios::binary) << kOldProgram;
    std::ofstream(as_link ? outside : std::filesystem::path(taken), std::ios::binary) << kTheirs;
    if (as_link) std::filesystem::create_symlink(outside, taken);
    serve("0.33.0", signer.sign_for_manifest(crypto::bytes_of(kNewProgram), true));
    const Outcome outcome = install();
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(read_file(config.program_path), kNewProgram) << "link " << as_link;
    EXPECT_EQ(read_file(as_link ? outside : std::filesystem::path(taken)), kTheirs)
        << "link " << as_link;
    EXPECT_EQ(staged_files(), std::vector<std::filesystem::path>{taken}) << "link " << as_link;
    std::filesystem::remove(taken);
  }
  std::filesystem::remove(outside);
}

}  // namespace
}  // namespace updater
