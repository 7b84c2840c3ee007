// TEMPORARY: the record types of src/records, whose headers need platform/p2p/identity, which is
// not on main yet. Same layouts; removed once that module is there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/decimal/decimal.hpp"

namespace records {

using Amount = decimal::Decimal;
// Plain value types for what the store keeps, from byte arrays and ids up to a whole block. Larger
// records hold smaller ones by value, so copying a Block copies its header, coinbase and every
// transaction. Equality is defaulted and compares member by member. Types are declared before the
// records that contain them.
struct WalletAddress {
  std::array<std::uint8_t, 32> key{};
  bool operator==(const WalletAddress&) const = default;
};
struct PeerId {
  std::vector<std::uint8_t> multihash;
  bool operator==(const PeerId&) const = default;
};
struct Signature {
  std::array<std::uint8_t, 64> bytes{};
  bool operator==(const Signature&) const = default;
};

struct Sign {
  Signature signatgure;
  WalletAddress key;
  bool operator==(const Sign&) const = default;
};

struct TrxData {
  std::string from;
  WalletAddress to;
  Amount value;
  Amount fee;
  // The initialiser matters: without it a default-constructed TrxData would hold an indeterminate
  // salt, and comparing it would be undefined.
  std::int32_t salt = 0;
  bool operator==(const TrxData&) const = default;
};

struct Transaction {
  std::string hash;
  TrxData data;
  Sign sign;
  std::string date;
  bool operator==(const Transaction&) const = default;
};

struct CoinbaseData {
  Transaction reward;
  Amount fees;
  WalletAddress relay_wallet;
  Transaction relay_fee;
  Transaction validator_fee;
  bool operator==(const CoinbaseData&) const = default;
};

struct Coinbase {
  std::string hash;
  std::string merkel;
  std::uint64_t size = 0;
  CoinbaseData data;
  bool operator==(const Coinbase&) const = default;
};

struct Body {
  Coinbase coinbase;
  std::vector<Transaction> transactions;
  bool operator==(const Body&) const = default;
};

// hash, previous, merkel and date share one type, so when a Header is filled by position, swapped
// values still compile.
struct Header {
  std::int64_t number = 0;
  std::string hash;
  std::string previous;
  PeerId validator;
  PeerId relay;
  std::string merkel;
  Sign signature;
  std::string date;
  bool operator==(const Header&) const = default;
};

struct Block {
  Header header;
  Body body;
  bool operator==(const Block&) const = default;
};

struct Relay {
  // An absent id differs from a present PeerId with an empty multihash; the two do not compare
  // equal.
  std::optional<PeerId> peerid;
  std::string wallet;
  std::string addr;
  bool operator==(const Relay&) const = default;
};

struct Validator {
  PeerId peerid;
  WalletAddress wallet;
  std::int64_t waiting = 0;
  std::string ip;
  std::string join_date;
  bool operator==(const Validator&) const = default;
};

struct Person {
  WalletAddress wallet;
  Amount balance;
  // Order counts in the comparison: {"a", "b"} and {"b", "a"} make two persons unequal.
  std::vector<std::string> trxs_hashes;
  bool operator==(const Person&) const = default;
};

}  // namespace records
