// Records and their canonical texts for the tests. The texts are written out by hand; the
// address and peer id texts and every hash below were computed outside this code base
// (Python: base58, BLAKE2b-512 for SS58, hashlib.sha256).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/decimal/decimal.hpp"
#include "src/records/block.hpp"
#include "src/records/json_record.hpp"
#include "src/records/record_shapes.hpp"
#include "src/records/value_forms_json.hpp"

namespace records::testing {

// SS58 (version 42) of the keys 00 01 .. 1f and 20 21 .. 3f.
inline constexpr std::string_view kWallet1 = "5C4iA2und8WV6mbvTBYupm2eZwtxk3wCYUM2SFHXSyQuapGp";
inline constexpr std::string_view kWallet2 = "5CnqER9HG3aMCTNwnHUPyRRxuD2bgaqYi2tok9LqniiCYtob";
// The first key in versions 0 and 2, and in the reserved version 46.
inline constexpr std::string_view kWallet1Version0 =
    "11JNArUumxYJcSQpbuxuroRZtcSMVLcy5WbYGt14SRkztH";
inline constexpr std::string_view kWallet1Version2 =
    "CaKpMFfFVXQrRRNDtMxiiPeiYBCYikNzrBmpuZUvmdQKrUR";
inline constexpr std::string_view kWallet1Version46 =
    "5bDMC15QAJ1Pj1Dn5K51LN6M9tU8xnTHJEZYtyrjJPnrhvXR";
// An identity multihash of an Ed25519 key (protobuf-wrapped key 00 .. 1f), and a SHA-256
// multihash of "relay"; the same SHA-256 digest under the unknown code 0x13.
inline constexpr std::string_view kPeer1 = "12D3KooW9pP4Seg3kZYhySpuVjn1RPdQBsUFZKiFxGMGQN5MeL6A";
inline constexpr std::string_view kPeer2 = "QmVMMKg3r23SLroK7LTp67W5wb77whTbG8wycPbPGejC7H";
inline constexpr std::string_view kPeerUnknownCode =
    "S5Y8SCjzHbHX7apRaGcjY12bH75YgSAsLLm1odwCb8w37u";
inline constexpr std::string_view kDate = "2026-12-15T03:00:00+00:00";

inline std::string signature_hex() {
  std::string hex;
  for (int i = 0; i < 64; ++i) hex += "ab";
  return hex;
}

inline WalletAddress wallet(std::uint8_t first) {
  WalletAddress address;
  for (std::size_t i = 0; i < address.key.size(); ++i) {
    address.key[i] = static_cast<std::uint8_t>(first + i);
  }
  return address;
}
inline WalletAddress wallet1() {
  return wallet(0);
}
inline WalletAddress wallet2() {
  return wallet(32);
}

inline Amount amount(std::string_view text) {
  return decimal::parse(text).value();
}
inline PeerId peer(std::string_view text) {
  return decode_peer_id_text(text).value();
}

inline Sign sign() {
  Sign sign;
  sign.signatgure.bytes.fill(0xab);
  sign.key = wallet1();
  return sign;
}
inline std::string sign_text() {
  return R"({"signatgure":")" + signature_hex() + R"(","key":")" + std::string(kWallet1) + "\"}";
}

struct TransactionSpec {
  std::string hash;
  std::string from;
  bool to_second;  // the recipient: wallet 2, else wallet 1
  std::string value;
  std::string fee;
  std::int32_t salt;
  std::string date;
};

inline Transaction transaction(const TransactionSpec& s) {
  return Transaction{
      s.hash,
      TrxData{s.from, s.to_second ? wallet2() : wallet1(), amount(s.value), amount(s.fee), s.salt},
      sign(), s.date};
}
inline std::string trx_data_text(const TransactionSpec& s) {
  return R"({"from":")" + s.from + R"(","to":")" + std::string(s.to_second ? kWallet2 : kWallet1) +
         R"(","value":")" + s.value + R"(","fee":")" + s.fee + R"(","salt":)" +
         std::to_string(s.salt) + "}";
}
inline std::string transaction_text(const TransactionSpec& s) {
  return R"({"hash":")" + s.hash + R"(","data":)" + trx_data_text(s) + R"(,"sign":)" + sign_text() +
         R"(,"date":")" + s.date + "\"}";
}

inline const TransactionSpec kPayment{
    "h1", std::string(kWallet1), true, "1.500000000000", "0.010000000000", 42, ""};
inline const TransactionSpec kReward{
    "r", "Coinbase", false, "50.000000000000", "0.000000000000", 7, std::string(kDate)};
inline const TransactionSpec kRelayFee{
    "rf", "Coinbase", true, "0.005000000000", "0.000000000000", 8, std::string(kDate)};
inline const TransactionSpec kValidatorFee{
    "vf", "Coinbase", false, "0.005000000000", "0.000000000000", 9, std::string(kDate)};

inline CoinbaseData coinbase_data() {
  return CoinbaseData{transaction(kReward), amount("0.010000000000"), wallet2(),
                      transaction(kRelayFee), transaction(kValidatorFee)};
}
inline std::string coinbase_data_text() {
  return R"({"reward":)" + transaction_text(kReward) +
         R"(,"fees":"0.010000000000","relay_wallet":")" + std::string(kWallet2) +
         R"(","relay_fee":)" + transaction_text(kRelayFee) + R"(,"validator_fee":)" +
         transaction_text(kValidatorFee) + "}";
}

inline Coinbase coinbase() {
  return Coinbase{"c", "m", 1, coinbase_data()};
}
inline std::string coinbase_text() {
  return R"({"hash":"c","merkel":"m","size":1,"data":)" + coinbase_data_text() + "}";
}

inline Body body() {
  return Body{coinbase(), {transaction(kPayment)}};
}
inline std::string body_text() {
  return R"({"coinbase":)" + coinbase_text() + R"(,"transactions":[)" + transaction_text(kPayment) +
         "]}";
}

inline Header header() {
  return Header{2, "b", "p", peer(kPeer1), peer(kPeer2), "mk", sign(), std::string(kDate)};
}
inline std::string header_text() {
  return R"({"number":2,"hash":"b","previous":"p","validator":")" + std::string(kPeer1) +
         R"(","relay":")" + std::string(kPeer2) + R"(","merkel":"mk","signature":)" + sign_text() +
         R"(,"date":")" + std::string(kDate) + "\"}";
}

inline Block block() {
  return Block{header(), body()};
}
inline std::string block_text() {
  return R"({"header":)" + header_text() + R"(,"body":)" + body_text() + "}";
}

// Writes `record`, expects `text`, reads `text` back to an equal record that writes `text`.
template <typename T>
void expect_canonical(const T& record, const std::string& text) {
  const std::string written = write_whole(record);
  EXPECT_EQ(written, text);
  auto read = read_whole<T>(text);
  ASSERT_TRUE(read.has_value()) << text << ": " << read.error().text;
  EXPECT_TRUE(*read == record) << text;
  EXPECT_EQ(write_whole(*read), text);
}

// Reads `input` as a T and answers the refusal (the test fails when it is accepted).
template <typename T>
Error refusal(std::string_view input) {
  auto read = read_whole<T>(input);
  if (read.has_value()) return Error{static_cast<ErrorKind>(-1), "accepted"};
  return read.error();
}

}  // namespace records::testing
