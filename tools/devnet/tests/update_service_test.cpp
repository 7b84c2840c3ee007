// check_for_updates against the devnet's web service: its signed release is verified with the
// devnet's key and installed; the same release under another key is refused, the file untouched.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/updater/testing/minisign_signer.hpp"
#include "src/app/updates.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "tools/devnet/devnet.hpp"

namespace app {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(DevnetUpdate, TheDevnetsSignedReleaseIsInstalledOnlyUnderItsKey) {
  devnet::DevnetOptions options;
  options.service.update.version = "0.33.0";
  auto network = devnet::Devnet::start(options);
  ASSERT_TRUE(network.has_value()) << network.error();

  const auto folder =
      std::filesystem::temp_directory_path() / ("mv_devnet_update_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  updater::UpdaterConfig config;
  config.endpoint = network->service_url() + "/downloads/updates.json";
  config.current = {0, 32, 2};
  config.program_path = (folder / "marrowvale").string();
  std::vector<std::string> restarts;
  const Restart restart = [&](const std::string& program) { restarts.push_back(program); };

  std::ofstream(config.program_path) << "old";
  config.pubkey = updater::testing::MinisignSigner(crypto::Ed25519Seed{1}).public_key_setting();
  base::testing::RecordingSink refused;
  EXPECT_FALSE(check_for_updates(refused, config, restart).has_value());
  EXPECT_EQ(read_file(config.program_path), "old");

  config.pubkey = devnet::update_key_setting();
  base::testing::RecordingSink installed;
  const auto result = check_for_updates(installed, config, restart);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_file(config.program_path), devnet::UpdateRelease{}.package);
  EXPECT_EQ(installed.values_of("status").back(), kUpdateInstalled);
  EXPECT_EQ(restarts, std::vector<std::string>{config.program_path});
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace app
