// The records exchanged with the makers' web service, with a relay's balance service and with
// the web interface.
//
// Read: Balance, TxRes, MakeZipRes, Addresses, Address. Written: BalanceRequest, RelayInfo,
// KeyCheckResult, GeneratedKeys, TransactionResult. Plain values in
// declaration order, which is the key order of their JSON forms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/records/value_forms.hpp"

namespace records {

// A relay balance service's reply.
struct Balance {
  std::string status;
  Amount balance;
  friend bool operator==(const Balance&, const Balance&) = default;
};

// The makers' reply to a submitted transaction.
struct TxRes {
  std::string hash;
  std::string status;
  std::string description;
  friend bool operator==(const TxRes&, const TxRes&) = default;
};

// The makers' reply naming the chain dump.
struct MakeZipRes {
  std::string status;
  std::string url;
  std::string zip_name;
  friend bool operator==(const MakeZipRes&, const MakeZipRes&) = default;
};

struct Address {
  std::string addr;
  std::string wallet;  // plain text, never parsed as an address
  friend bool operator==(const Address&, const Address&) = default;
};

// The makers' relay list.
struct Addresses {
  std::string status;
  std::vector<Address> data;
  friend bool operator==(const Addresses&, const Addresses&) = default;
};

// The body sent to a relay's balance service; `request` is always "utxo".
struct BalanceRequest {
  std::string wallet;
  std::string request;
};

// One entry of the event `relays`.
struct RelayInfo {
  std::string id;
  std::string wallet;
  std::string addr;
  bool connected = false;
  std::optional<std::string> last_seen;
};

// The reply of the command check_key: the derived wallet address, or the error text.
struct KeyCheckResult {
  bool key = false;
  std::string status;
};

// The reply of the command generate_keys.
struct GeneratedKeys {
  std::string private_phrase;  // written under the key "private"
  std::string public_address;  // written under the key "public"
};

// The outcome of send_transaction; its reply is a JSON string holding this record's JSON.
struct TransactionResult {
  std::string status;  // "success" or "error"
  std::string description;
};

}  // namespace records
