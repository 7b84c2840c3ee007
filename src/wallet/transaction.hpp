// The transaction records that the wallet submits to the makers' web service, with their
// compact JSON writers.
//
// These are the wallet's own copies of the node's TrxData, Sign and Transaction: the same fields
// in the same order, with the wallet's own public-key type in `to` and `key`. For equal field
// values the writers give exactly the node's bytes, through the node's one JSON writer (SS58 with
// address version 42, amounts at their own scale, 128 lowercase hexadecimal signature digits). They
// are written only, never read back. Writers append to `out` and cannot fail; thread-safe on
// distinct buffers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/decimal/decimal.hpp"
#include "src/records/value_forms.hpp"

namespace mv_transaction {

// A 32-byte Ed25519 public key, written as its SS58 address text (version 42).
struct PublicKey {
  std::array<std::uint8_t, 32> bytes{};
};

struct TrxData {
  std::string from;  // the sender's wallet address text
  PublicKey to;
  decimal::Decimal value;
  decimal::Decimal fee;
  std::int32_t salt = 0;
};

struct Sign {
  records::Signature signatgure;  // the spelling the service expects
  PublicKey key;
};

struct Transaction {
  std::string hash;  // SHA-256 hex of encode_submitted_trx_data's bytes
  TrxData data;
  Sign sign;         // over the 64-character `hash` text
  std::string date;  // empty for submissions
};

// The bytes whose SHA-256 is the transaction's hash.
void encode_submitted_trx_data(std::string& out, const TrxData& data);
void encode_submitted_sign(std::string& out, const Sign& sign);
// The body of the POST that submits the transaction.
void encode_submitted_transaction(std::string& out, const Transaction& transaction);

}  // namespace mv_transaction
