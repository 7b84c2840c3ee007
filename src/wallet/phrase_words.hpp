// The words of a seed phrase as the key library reads them: the text brought to Unicode NFKD,
// then split at every run of Unicode white space (the White_Space property), white space at
// either end ignored.
//
// Thread safety: a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wallet {

// Each word is UTF-8. A byte sequence that is not UTF-8 becomes U+FFFD, which is no list word, so
// such a phrase is refused later like any other unknown word. An empty or all-blank phrase gives
// no words, and so does a text of 2^31 bytes or more, which no phrase comes near.
std::vector<std::string> phrase_words(std::string_view phrase);

}  // namespace wallet
