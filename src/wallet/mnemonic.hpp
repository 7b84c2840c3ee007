// BIP-39 mnemonics with the English word list: entropy to words and back, with the checksum.
//
// Thread safety: pure functions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/bytes.hpp"

namespace wallet {

// Why a phrase was refused. Callers outside the key library never see it: they get the one
// text errors::kWrongPhrase.
enum class MnemonicFault {
  kWordCount,    // not 12, 15, 18, 21 or 24 words
  kUnknownWord,  // a word outside the English list (compared exactly, after NFKD)
  kChecksum,     // the checksum bits do not match the entropy
};

// The words for 16, 20, 24, 28 or 32 bytes of entropy (12 to 24 words), in lower case joined by
// single spaces; std::nullopt for any other length.
std::optional<std::string> mnemonic_from_entropy(crypto::ByteView entropy);

// The entropy a phrase encodes, the phrase read as phrase_words() reads it.
std::expected<crypto::Bytes, MnemonicFault> entropy_from_mnemonic(std::string_view phrase);

}  // namespace wallet
