// The key library: a user's identity is one English BIP-39 seed phrase; its entropy gives an
// Ed25519 key pair whose public key, as an SS58 text of version 42, is the wallet address.
//
// Nothing is kept between calls: every function that needs the key takes the phrase and derives
// the pair again (2048 rounds of PBKDF2-HMAC-SHA512 each time).
//
// Reading a phrase: NFKD, split at Unicode white space, 12/15/18/21/24 words, each looked up
// exactly in the English list, the checksum checked. Every refusal is the one text
// errors::kWrongPhrase (kind kWrongPhrase); its cause is not told.
//
// Deriving the pair: PBKDF2-HMAC-SHA512 with the entropy bytes as password (not the phrase text),
// the salt "mnemonic", 2048 rounds, 64 bytes; the first 32 are the Ed25519 secret seed. So a
// phrase gives other keys here than in wallets that use the BIP-39 seed.
//
// Thread safety: free functions without shared state; any may run on any thread at once.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/crypto/bytes.hpp"
#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/sha.hpp"
#include "src/wallet/key_errors.hpp"

namespace wallet {

using PublicKey = crypto::Ed25519PublicKey;
using Signature = crypto::Ed25519Signature;

struct GeneratedPair {
  std::string phrase;  // 24 lower-case words joined by single spaces
  PublicKey public_key;
};

// A new phrase from 32 secure random bytes, with its public key. Cannot fail; an internal fault
// aborts with errors::kEntropyGaveNoMnemonic or errors::kMnemonicGaveNoKeyPair.
GeneratedPair generate_keypair();

std::expected<PublicKey, Error> public_key_from_phrase(std::string_view phrase);

// The pure Ed25519 signature of `message`, unchanged, under the phrase's pair; deterministic.
std::expected<Signature, Error> sign_with_phrase(std::string_view phrase, crypto::ByteView message);

// The SS58 text of `public_key` with version 42: 48 characters beginning with "5".
std::string wallet_address(const PublicKey& public_key);

// The key an SS58 address carries (any listed version; see crypto::ss58_decode). Fails with kind
// kInvalidAddress and the SS58 reader's text.
std::expected<PublicKey, Error> parse_wallet_address(std::string_view text);

// The hash text of the key library: SHA-256 as 64 lower-case hexadecimal characters.
using crypto::sha256_hex;

// The body of the `generate_keys` command: a new phrase and the wallet address of its key.
struct GeneratedKeys {
  std::string phrase;   // written under the JSON key "private"
  std::string address;  // written under the JSON key "public"
};
GeneratedKeys generate_keys();

}  // namespace wallet
