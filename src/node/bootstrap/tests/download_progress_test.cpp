// The report rule of the dump download: every 5 percent while that is at most 5,242,879 bytes,
// by bytes past that, and by bytes alone when the length is 0.

#include "src/node/bootstrap/download_progress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace node {
namespace {

std::vector<std::string> reports(std::uint64_t total, std::uint64_t chunk, std::uint64_t bytes) {
  DownloadProgress progress(total);
  std::vector<std::string> seen;
  for (std::uint64_t sent = 0; sent < bytes; sent += chunk) {
    if (auto report = progress.on_chunk(std::min(chunk, bytes - sent))) seen.push_back(*report);
  }
  return seen;
}

TEST(DownloadProgress, AMegabyteInChunksOfTenThousandGivesTwentyReports) {
  const auto seen = reports(1'000'000, 10'000, 1'000'000);
  ASSERT_EQ(seen.size(), 20U);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], "Downloading Blockchain... " + std::to_string((i + 1) * 5) + "%");
  }
}

TEST(DownloadProgress, ALargeArchiveReportsByBytesBetweenPercents) {
  // 1,048,576,000 bytes in chunks of 1 MiB: 1% is 10,485,760 bytes. The first report comes with
  // the chunk that passes 5,242,879 bytes, at 0%; then each chunk repeats it until 1%; after 1%
  // the next report waits for 15,728,639 bytes.
  DownloadProgress progress(1'048'576'000);
  const std::uint64_t mib = 1 << 20;
  std::vector<std::pair<std::uint64_t, std::string>> seen;
  while (progress.received() < 20 * mib) {
    if (auto report = progress.on_chunk(mib)) seen.emplace_back(progress.received() / mib, *report);
  }
  const std::vector<std::pair<std::uint64_t, std::string>> expected = {
      {5, "Downloading Blockchain... 0%"},  {6, "Downloading Blockchain... 0%"},
      {7, "Downloading Blockchain... 0%"},  {8, "Downloading Blockchain... 0%"},
      {9, "Downloading Blockchain... 0%"},  {10, "Downloading Blockchain... 1%"},
      {15, "Downloading Blockchain... 1%"}, {16, "Downloading Blockchain... 1%"},
      {17, "Downloading Blockchain... 1%"}, {18, "Downloading Blockchain... 1%"},
      {19, "Downloading Blockchain... 1%"}, {20, "Downloading Blockchain... 2%"},
  };
  EXPECT_EQ(seen, expected);
}

TEST(DownloadProgress, ALengthOfZeroIsAnUnknownLengthReportedByBytes) {
  // Without the rule the percentage divides by zero.
  const auto seen = reports(0, 1'000'000, 12'000'000);
  EXPECT_EQ(seen, (std::vector<std::string>{"Downloading Blockchain... 6000000 bytes",
                                            "Downloading Blockchain... 12000000 bytes"}));
}

TEST(DownloadProgress, ASmallArchiveInOneChunkReportsOnce) {
  EXPECT_EQ(reports(100, 100, 100), std::vector<std::string>{"Downloading Blockchain... 100%"});
  EXPECT_TRUE(reports(100, 4, 4).empty());
}

}  // namespace
}  // namespace node
