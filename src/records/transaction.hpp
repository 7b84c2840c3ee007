// Transactions and the coinbase: Transaction, TrxData, Sign, Coinbase and CoinbaseData.
//
// Plain values in declaration order, which is the key order of their JSON and document forms.
// A transaction's `hash` covers the compact JSON of its `data`, a coinbase's `hash` that of its
// `data` (see transaction_json.hpp); nothing here checks either.
#pragma once

#include <cstdint>
#include <string>

#include "src/records/value_forms.hpp"

namespace records {

struct TrxData {
  std::string from;  // the sender's address as plain text, or "Coinbase" in coinbase payouts
  WalletAddress to;
  Amount value;
  Amount fee;
  std::int32_t salt = 0;
  friend bool operator==(const TrxData&, const TrxData&) = default;
};

// The signature pair of a transaction and of a block header.
struct Sign {
  Signature signatgure;  // the spelling peers and stored documents use
  WalletAddress key;
  friend bool operator==(const Sign&, const Sign&) = default;
};

struct Transaction {
  std::string hash;
  TrxData data;
  Sign sign;
  std::string date;  // empty in transactions submitted from the wallet
  friend bool operator==(const Transaction&, const Transaction&) = default;
};

struct CoinbaseData {
  Transaction reward;
  Amount fees;
  WalletAddress relay_wallet;
  Transaction relay_fee;
  Transaction validator_fee;
  friend bool operator==(const CoinbaseData&, const CoinbaseData&) = default;
};

struct Coinbase {
  std::string hash;
  std::string merkel;  // Merkle root over the block's transaction hashes, or "First"
  std::uint64_t size = 0;
  CoinbaseData data;
  friend bool operator==(const Coinbase&, const Coinbase&) = default;
};

}  // namespace records
