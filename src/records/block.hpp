// The records that make up a block: Block, Header and Body (Sign is in transaction.hpp).
//
// Plain values in declaration order, which is the key order of their JSON and document forms.
// A block's `hash` is the SHA-256 of the compact JSON text of its body (see block_json.hpp);
// nothing here checks it, nor any other consistency of a block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/records/transaction.hpp"
#include "src/records/value_forms.hpp"

namespace records {

struct Header {
  std::int64_t number = 0;
  std::string hash;                    // SHA-256 hex of the body's compact JSON
  std::string previous;                // the previous block's hash, or "This Is The Genesis Block"
  PeerId validator = unset_peer_id();  // the producer
  PeerId relay = unset_peer_id();      // the relay the producer was connected through
  std::string merkel;
  Sign signature;  // the producer's signature over the 64-character `hash` text
  std::string date;
  friend bool operator==(const Header&, const Header&) = default;
};

struct Body {
  Coinbase coinbase;
  std::vector<Transaction> transactions;
  friend bool operator==(const Body&, const Body&) = default;
};

struct Block {
  Header header;
  Body body;
  friend bool operator==(const Block&, const Block&) = default;
};

}  // namespace records
