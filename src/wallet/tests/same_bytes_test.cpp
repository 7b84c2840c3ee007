// The wallet's transaction writers give the node's bytes for equal field values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/decimal/decimal.hpp"
#include "src/records/chain_json.hpp"
#include "src/wallet/transaction.hpp"

namespace mv_transaction {
namespace {

// One set of plain values from which both the wallet's and the node's transaction are filled, so
// the two can be expected to write equal bytes.
struct Fields {
  std::string from;
  std::uint8_t key_seed;
  std::string value;
  std::string fee;
  std::int32_t salt;
  std::uint8_t signature_byte;
  std::string hash;
  std::string date;
};

// Gives 32 consecutive byte values, wrapping at 256: seed 1 yields 7 to 38. As no two bytes of a
// key are equal, a dropped or swapped byte shows in the output.
std::array<std::uint8_t, 32> key_bytes(std::uint8_t seed) {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 7 + i);
  return key;
}

// The signing key takes the next seed, so it differs from the recipient's key and a writer that
// mixed up the two would be noticed.
Transaction submitted(const Fields& f) {
  Transaction t;
  t.hash = f.hash;
  t.data = TrxData{f.from, PublicKey{key_bytes(f.key_seed)}, decimal::parse(f.value).value(),
                   decimal::parse(f.fee).value(), f.salt};
  t.sign.signatgure.bytes.fill(f.signature_byte);
  t.sign.key = PublicKey{key_bytes(static_cast<std::uint8_t>(f.key_seed + 1))};
  t.date = f.date;
  return t;
}

// Has to fill the same fields in the same way as submitted(); a difference between the two would
// look like a difference between the writers.
records::Transaction node(const Fields& f) {
  records::Transaction t;
  t.hash = f.hash;
  t.data = records::TrxData{f.from, records::WalletAddress{key_bytes(f.key_seed)},
                            decimal::parse(f.value).value(), decimal::parse(f.fee).value(), f.salt};
  t.sign.signatgure.bytes.fill(f.signature_byte);
  t.sign.key = records::WalletAddress{key_bytes(static_cast<std::uint8_t>(f.key_seed + 1))};
  t.date = f.date;
  return t;
}

TEST(SameBytes, SubmittedTransactionsWriteTheNodesBytes) {
  // The rows take in both ends of the 32-bit salt, amounts with and without twelve places, empty
  // hash and date, and a sender whose quotes, backslash and newline need JSON escapes.
  const std::vector<Fields> cases = {
      {"5C4iA2und8WV6mbvTBYupm2eZwtxk3wCYUM2SFHXSyQuapGp", 1, "1.500000000000", "0.000000000000", 0,
       0xab, "6157e19988c4b734a34c310b8c8586a24d82adf6c394f3af321f8a6c3a97794e", ""},
      {"Coinbase", 2, "50", "0.1", -2147483648, 0x00, "", "2026-12-15T03:00:00+00:00"},
      {"quote \" back \\ line \n", 3, "0.000000000001", "12345678901234567890.5", 2147483647, 0xff,
       "h", "d"},
  };
  for (const Fields& f : cases) {
    const Transaction mine = submitted(f);
    const records::Transaction theirs = node(f);
    std::string a;
    std::string b;
    // Data and sign are compared apart before the whole, so a mismatch points to its part.
    // Clearing both strings in between keeps the comparisons separate even where a writer appends.
    encode_submitted_trx_data(a, mine.data);
    records::encode_trx_data(b, theirs.data);
    EXPECT_EQ(a, b);
    a.clear();
    b.clear();
    encode_submitted_sign(a, mine.sign);
    records::encode_sign(b, theirs.sign);
    EXPECT_EQ(a, b);
    a.clear();
    b.clear();
    encode_submitted_transaction(a, mine);
    records::encode_transaction(b, theirs);
    EXPECT_EQ(a, b);
    // Equal output alone would not fix the layout, so the opening is spelled out too. The hash is
    // pasted in unescaped, so hashes in the table must not need JSON escapes.
    EXPECT_TRUE(a.starts_with(R"({"hash":")" + f.hash + R"(","data":{"from":")"));
  }
}

}  // namespace
}  // namespace mv_transaction
