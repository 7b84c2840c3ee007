#include <gtest/gtest.h>

#include "src/chain/leader_choice.hpp"

namespace chain {
namespace {

TEST(LeaderWait, FoldsTheHashBytesIntoThirtyToFiftyNineSeconds) {
  struct Case {
    std::string hash;
    std::uint64_t wait;
  };
  const Case cases[] = {
      {"", 30},
      {"00", 30},
      {"ff", 45},
      {"FF", 45},
      {"0102", 33},
      {"f", 45},  // an odd last character is a byte of its own
      {"abc", 33},
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 36},
      {std::string(64, '0'), 30},
      {std::string(64, 'f'), 36},  // the fold wraps around
      // Not hexadecimal: such chunks read as 0, so the node still gets a wait.
      {"zz", 30},
      {"zzff", 45},
  };
  for (const Case& c : cases) EXPECT_EQ(leader_wait_secs(c.hash), c.wait) << '"' << c.hash << '"';
}

TEST(HexToBytes, ReadsPairsOfDigitsOfEitherCase) {
  EXPECT_EQ(hex_to_bytes(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(hex_to_bytes("0aFf7"), (std::vector<std::uint8_t>{0x0a, 0xff, 0x07}));
}

}  // namespace
}  // namespace chain
