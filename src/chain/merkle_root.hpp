// The two building blocks of block making: the Merkle root over hash texts and the signed
// transaction.
//
// Thread safety: free functions without shared state; the salt comes from the calling thread's
// own random generator.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/records/transaction.hpp"

namespace generator {

// The sender of the three payouts of a coinbase.
inline constexpr std::string_view kCoinbaseSender = "Coinbase";
// Salts are drawn uniformly from [0, kSaltLimit).
inline constexpr std::int32_t kSaltLimit = 10'000'000;

// Folds the texts as a queue: while more than one is left, the first two are taken off, and the
// SHA-256 hex of their bytes joined with nothing between them goes to the back. The texts are
// used by their bytes, never decoded. Answers nothing for an empty list and exactly one text,
// the root, otherwise (one input is answered unchanged). Nothing is duplicated to make pairs, so
// "a", "b", "c" give H(c H(ab)).
std::vector<std::string> merkle_root(std::vector<std::string> hashes);

// A complete signed transaction: a fresh salt, the data {from, to, value, fee, salt}, its hash
// and its signature both over the compact JSON of that data, `key` as the signing key of `sign`
// and `date` copied unchanged (it is covered by neither). The caller passes the key that belongs
// to `phrase`; nothing here checks that. Fails only when the phrase cannot sign, with the key
// library's text "Your seed phrase is wrong!".
std::expected<records::Transaction, std::string> build_transaction(
    std::string_view phrase, const records::WalletAddress& key, std::string from,
    const records::WalletAddress& to, records::Amount value, records::Amount fee, std::string date);

}  // namespace generator
