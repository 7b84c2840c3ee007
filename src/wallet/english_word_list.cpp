#include "src/wallet/english_word_list.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "src/wallet/key_errors.hpp"

namespace wallet {
namespace {

using WordArray = std::array<std::string_view, kEnglishWordCount>;

[[noreturn]] void abort_damaged() {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(errors::kWordListDamaged.size()),
               errors::kWordListDamaged.data());
  std::abort();
}

WordArray split_lines(std::string_view text) {
  WordArray words;
  std::size_t count = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos || count == words.size()) abort_damaged();
    words[count++] = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  if (count != words.size() || !std::ranges::is_sorted(words)) abort_damaged();
  return words;
}

}  // namespace

std::span<const std::string_view, kEnglishWordCount> english_words() {
  static const WordArray kWords = split_lines(english_word_list_text());
  return kWords;
}

std::optional<std::uint16_t> english_word_index(std::string_view word) {
  auto words = english_words();
  auto it = std::ranges::lower_bound(words, word);
  if (it == words.end() || *it != word) return std::nullopt;
  return static_cast<std::uint16_t>(it - words.begin());
}

}  // namespace wallet
