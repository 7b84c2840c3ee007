#pragma once
// Base58 in the Bitcoin alphabet, for peer id texts.
// TODO(crypto): switch to platform/crypto's base58 once it lands on main.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace p2p::base58 {

std::string encode(std::span<const std::uint8_t> bytes);
// std::nullopt on a character outside the alphabet.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace p2p::base58
