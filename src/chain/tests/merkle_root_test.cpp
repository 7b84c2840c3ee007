#include "src/chain/merkle_root.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/sha.hpp"

namespace chain {
namespace {

std::string hash(std::string_view text) {
  return crypto::sha256_hex(text);
}

struct MerkleCase {
  std::vector<std::string> inputs;
  std::vector<std::string> root;
};

TEST(MerkleRoot, FoldsTheListAsAQueue) {
  const std::string ab = hash("ab");
  const std::string cd = hash("cd");
  const std::vector<MerkleCase> cases = {
      {{}, {}},
      // One text is answered as it is, hash or not.
      {{"First"}, {"First"}},
      {{"a", "b"}, {"fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603"}},
      // The text left over at the end of a level pairs with the first hash of the next one.
      {{"a", "b", "c"}, {"07b838d95798703f7199495c808462ca2c614227908050bdee574bc1d07f7e39"}},
      {{"a", "b", "c", "d"}, {"12a40550c10c6339bf6f271445270e49b844d6c9e8abc36b9b642be532befe94"}},
      {{"a", "b", "c", "d", "e"}, {hash(cd + hash("e" + ab))}},
      // Order matters.
      {{"b", "a"}, {hash("ba")}},
  };
  for (const MerkleCase& c : cases) {
    EXPECT_EQ(merkle_root(c.inputs), c.root) << c.inputs.size() << " inputs";
  }
}

TEST(MerkleRoot, HashesTheTextsNotTheirDigestBytes) {
  const std::string a = hash("x");
  const std::string b = hash("y");
  EXPECT_EQ(merkle_root({a, b}).front(), hash(a + b));
}

}  // namespace
}  // namespace chain
