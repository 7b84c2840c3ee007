// The English BIP-39 word list, embedded into the program at build time from
// data/bip39-english.txt (2048 lower-case words, one a line, in ascending order).
//
// Thread safety: the list is built once, on first use, and is read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wallet {

inline constexpr std::size_t kEnglishWordCount = 2048;

// The embedded file, byte for byte.
std::string_view english_word_list_text();

// The words by index: "abandon" is 0, "zoo" 2047. Aborts on first use when the embedded text
// does not hold 2048 ascending words.
std::span<const std::string_view, kEnglishWordCount> english_words();

// The index of `word`, compared byte for byte; std::nullopt for any other text.
std::optional<std::uint16_t> english_word_index(std::string_view word);

}  // namespace wallet
