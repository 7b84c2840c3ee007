#include "src/wallet/phrase_words.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace wallet {
namespace {

icu::UnicodeString nfkd(std::string_view phrase) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(phrase.data(), static_cast<std::int32_t>(phrase.size())));
  icu::UnicodeString normalized;
  if (U_SUCCESS(status)) normalized = normalizer->normalize(text, status);
  if (U_FAILURE(status)) {
    // Only a missing ICU data file or memory exhaustion gets here.
    std::fprintf(stderr, "NFKD normalisation failed: %s\n", u_errorName(status));
    std::abort();
  }
  return normalized;
}

}  // namespace

std::vector<std::string> phrase_words(std::string_view phrase) {
  std::vector<std::string> words;
  // ICU measures text in 32-bit signed lengths.
  if (phrase.size() > static_cast<std::size_t>(INT32_MAX)) return words;
  icu::UnicodeString text = nfkd(phrase);
  std::int32_t start = -1;  // index of the current word's first unit, or -1 between words
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    bool blank = u_isUWhiteSpace(text.char32At(i));
    if (blank && start >= 0) {
      words.emplace_back();
      text.tempSubStringBetween(start, i).toUTF8String(words.back());
      start = -1;
    } else if (!blank && start < 0) {
      start = i;
    }
  }
  if (start >= 0) {
    words.emplace_back();
    text.tempSubStringBetween(start, text.length()).toUTF8String(words.back());
  }
  return words;
}

}  // namespace wallet
