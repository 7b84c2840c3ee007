/*
 * Builds transactions from a new key pair and checks what their hash and signature cover. The
 * node's encoder writes the data again, and that text must hash to the stored hash and verify
 * under the stored key. Salts are sampled over repeated builds, and a bad phrase must give an
 * error text.
 */
#include "src/wallet/transaction.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/sha.hpp"
#include "src/records/chain_json.hpp"
#include "src/wallet/key_pair.hpp"

namespace wallet {
namespace {

// Reads through the parse result unchecked, so the text has to be a valid decimal.
records::Amount amount(std::string_view text) {
  return *decimal::parse(text);
}

class BuildTransaction : public ::testing::Test {
 protected:
  GeneratedPair pair_ = generate_keypair();
  // Initialised from pair_, which therefore has to stay declared above it.
  records::WalletAddress own_{pair_.public_key};
  records::WalletAddress payee_{generate_keypair().public_key};

  records::Transaction build(std::string date = "2026-01-01T00:00:00+00:00") {
    auto made = build_transaction(pair_.phrase, own_, "Coinbase", payee_, amount("1.500000000000"),
                                  amount("0.000000000000"), std::move(date));
    EXPECT_TRUE(made.has_value());
    return *made;
  }
};

TEST_F(BuildTransaction, HashAndSignatureCoverTheCompactJsonOfItsData) {
  const records::Transaction transaction = build();
  std::string text;
  records::encode_trx_data(text, transaction.data);
  EXPECT_EQ(transaction.hash, crypto::sha256_hex(std::string_view{text}));
  // The signature is checked over the JSON itself, whereas a submission built for sending signs
  // the hash text.
  EXPECT_TRUE(crypto::ed25519_verify(transaction.sign.key.key, crypto::bytes_of(text),
                                     transaction.sign.signatgure.bytes));
  EXPECT_EQ(transaction.sign.key, own_);
  EXPECT_EQ(transaction.data.from, "Coinbase");
  EXPECT_EQ(transaction.data.to, payee_);
  // The date is copied and covered by neither.
  const records::Transaction undated = build("");
  EXPECT_EQ(undated.date, "");
}

TEST_F(BuildTransaction, DrawsAFreshSaltInRangeEveryCall) {
  std::set<std::int32_t> salts;
  std::set<std::string> hashes;
  for (int i = 0; i < 20; ++i) {
    const records::Transaction t = build();
    EXPECT_GE(t.data.salt, 0);
    EXPECT_LT(t.data.salt, kSaltLimit);
    salts.insert(t.data.salt);
    hashes.insert(t.hash);
  }
  EXPECT_GT(salts.size(), 1u);
  // Salts may repeat by chance, so the two sets are compared with each other and not with 20:
  // equal salts give equal data and one hash.
  EXPECT_EQ(hashes.size(), salts.size());
}

TEST_F(BuildTransaction, AWrongPhraseMakesNoTransaction) {
  auto made =
      build_transaction("not a phrase", own_, "Coinbase", payee_, amount("1"), amount("0"), "");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "Your seed phrase is wrong!");
}

}  // namespace
}  // namespace wallet
