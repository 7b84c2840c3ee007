// The node's view of the network: Validator, Relay and Person.
//
// Plain values in declaration order, which is the key order of their JSON and document forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/records/value_forms.hpp"

namespace records {

struct Validator {
  PeerId peerid = unset_peer_id();
  WalletAddress wallet;
  std::int64_t waiting = 0;  // the number of the last block the validator made
  std::string ip;
  std::string join_date;
  friend bool operator==(const Validator&, const Validator&) = default;
};

struct Relay {
  std::optional<PeerId> peerid;  // none for relays taken from the makers' relay list
  std::string wallet;            // plain text, never parsed as an address
  std::string addr;              // a multiaddress text
  friend bool operator==(const Relay&, const Relay&) = default;
};

struct Person {
  std::string wallet;
  Amount balance;
  std::vector<std::string> trxs_hashes;
  friend bool operator==(const Person&, const Person&) = default;
};

}  // namespace records
