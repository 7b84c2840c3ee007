// The one way a signed transaction is made, for the wallet's submissions and the node's own
// payouts alike: a fresh salt, the data {from, to, value, fee, salt}, its hash (the SHA-256 hex
// of the data's compact JSON) and the signature.
//
// A fresh transaction never takes the hash of one already stored or pending: the same transfer
// between the same wallets, made again and again, meets an earlier one's salt (two of a few
// thousand such transfers share one of ten million salts), and a hash already known is refused
// as a replay. So while the caller's `known` holds the hash, the salt is drawn again; a
// resubmission of a transaction already made keeps its hash, and is refused as before.
//
// Thread safety: a free function without shared state; the salt comes from the calling thread's
// own random generator unless the caller gives a source.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "src/records/transaction.hpp"

namespace wallet {

// Salts are drawn uniformly from [0, kSaltLimit).
inline constexpr std::int32_t kSaltLimit = 10'000'000;

// The most salts drawn for one transaction: each further draw meets a known hash with the chance
// that the first did, so eight all known mean `known` answers yes to everything, and the last
// draw's transaction is made all the same (the network refuses it if it is known).
inline constexpr int kSaltDraws = 8;

// A salt uniformly from [0, kSaltLimit), from the calling thread's own generator.
std::int32_t draw_salt();

// Where a transaction is going: what is stored or pending there (none: nothing is), where its
// salts come from (none: draw_salt; a suite fixes them), and who hears of a transaction that was
// taken there (send_coins tells it; none: nobody), so that `known` holds it from then on.
struct Freshness {
  std::function<bool(std::string_view hash)> known;
  std::function<std::int32_t()> salts;
  std::function<void(std::string_view hash)> taken;
};

// What the signature covers. Peers accept either: the node signs the data's compact JSON, the
// makers' web service expects the 64 characters of the hash text.
enum class Signed { kData, kHashText };

// `key` as the signing key of `sign` and `date` copied unchanged (it is covered by neither).
// The caller passes the key that belongs to `phrase`; nothing here checks that. The salt is drawn
// again while `fresh.known` holds the hash (at most kSaltDraws draws); the phrase signs once.
// Fails only when the phrase cannot sign, with the key library's text "Your seed phrase is
// wrong!".
std::expected<records::Transaction, std::string> build_transaction(
    std::string_view phrase, const records::WalletAddress& key, std::string from,
    const records::WalletAddress& to, records::Amount value, records::Amount fee, std::string date,
    Signed covered = Signed::kData, const Freshness& fresh = {});

}  // namespace wallet
