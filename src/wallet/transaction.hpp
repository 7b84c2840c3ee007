// The one way a signed transaction is made, for the wallet's submissions and the node's own
// payouts alike: a fresh salt, the data {from, to, value, fee, salt}, its hash (the SHA-256 hex
// of the data's compact JSON) and the signature.
//
// Thread safety: a free function without shared state; the salt comes from the calling thread's
// own random generator.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/records/transaction.hpp"

namespace wallet {

// Salts are drawn uniformly from [0, kSaltLimit).
inline constexpr std::int32_t kSaltLimit = 10'000'000;

// What the signature covers. Peers accept either: the node signs the data's compact JSON, the
// makers' web service expects the 64 characters of the hash text.
enum class Signed { kData, kHashText };

// `key` as the signing key of `sign` and `date` copied unchanged (it is covered by neither).
// The caller passes the key that belongs to `phrase`; nothing here checks that. Fails only when
// the phrase cannot sign, with the key library's text "Your seed phrase is wrong!".
std::expected<records::Transaction, std::string> build_transaction(
    std::string_view phrase, const records::WalletAddress& key, std::string from,
    const records::WalletAddress& to, records::Amount value, records::Amount fee, std::string date,
    Signed covered = Signed::kData);

}  // namespace wallet
