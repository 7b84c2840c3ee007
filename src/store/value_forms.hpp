// The text and byte forms of the value kinds that stored documents hold (amounts, wallet
// addresses, peer ids, signatures): one place where the store meets the parsers and writers of
// the modules that own those kinds. Every function is pure and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/store/stand_in/records.hpp"

namespace store {

// An amount from its decimal text, at the scale the text shows; the decimal parser's message on
// failure ("Invalid decimal: empty" for an empty text).
std::expected<records::Amount, std::string> parse_amount(std::string_view text);
std::string amount_text(const records::Amount& amount);

// A wallet address from its SS58 text; the SS58 decoder's message on failure.
std::expected<records::WalletAddress, std::string> parse_wallet(std::string_view text);
// The SS58 text with address version 42.
std::string wallet_text(const records::WalletAddress& wallet);

// A peer id from its base58 text or from its multihash bytes; none when they are no peer id.
std::optional<records::PeerId> peer_id_from_text(std::string_view text);
std::optional<records::PeerId> peer_id_from_bytes(std::span<const std::uint8_t> bytes);
std::string peer_id_text(const records::PeerId& peer);

// A signature from hexadecimal text (one optional leading "0x", digits of either case, exactly
// 64 bytes); the hexadecimal decoder's message on failure.
std::expected<records::Signature, std::string> parse_signature(std::string_view text);
// 128 lowercase hexadecimal digits.
std::string signature_text(const records::Signature& signature);

}  // namespace store
