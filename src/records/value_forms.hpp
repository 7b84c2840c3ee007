// The value forms that records hold beside texts and integers: peer id, wallet address,
// signature and amount.
//
// - PeerId: the p2p stack's peer identity (a multihash), written as its base58 text.
// - WalletAddress: a 32-byte Ed25519 public key, written as its SS58 text with address
//   version 42 whatever version it was read with.
// - Signature: 64 bytes, written as 128 lowercase hexadecimal digits.
// - Amount: an exact decimal, written as its decimal text at the scale it carries; never
//   rescaled by a writer.
// - Hash: a SHA-256 digest, held as a text of 64 hexadecimal digits (is_hash_text).
// Plain values; compare by content (amounts numerically, see platform/decimal).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/decimal/decimal.hpp"
#include "platform/p2p/identity/peer_id.hpp"

namespace records {

using PeerId = p2p::PeerId;
using Amount = decimal::Decimal;

// p2p::PeerId has no empty state, while records are default-constructed before a reader fills
// them. Their peer id fields start as this placeholder: the identity multihash with an empty
// digest, which no peer has.
const PeerId& unset_peer_id();

// Whether `text` has the form of a hash: exactly 64 hexadecimal digits, of either case. Whether
// it is the right digest is for the record's own check.
bool is_hash_text(std::string_view text);

struct WalletAddress {
  std::array<std::uint8_t, 32> key{};
  friend bool operator==(const WalletAddress&, const WalletAddress&) = default;
};

struct Signature {
  std::array<std::uint8_t, 64> bytes{};
  friend bool operator==(const Signature&, const Signature&) = default;
};

}  // namespace records
