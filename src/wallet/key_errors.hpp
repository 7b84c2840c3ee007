// Failures of the key library: a closed set of kinds plus the text a caller may show.
#pragma once

#include <string>
#include <string_view>

namespace wallet {

enum class ErrorKind {
  kWrongPhrase,     // the seed phrase is not a valid English BIP-39 phrase
  kInvalidAddress,  // the text is not an SS58 address; the text says why
};

struct Error {
  ErrorKind kind;
  std::string text;

  friend bool operator==(const Error&, const Error&) = default;
};

namespace errors {

// key_pair.cpp: every refusal of a phrase, whatever its cause
constexpr std::string_view kWrongPhrase = "Your seed phrase is wrong!";
// key_pair.cpp: internal faults no input can cause; they abort with these texts
constexpr std::string_view kEntropyGaveNoMnemonic = "Valid entropy should generate valid mnemonic";
constexpr std::string_view kMnemonicGaveNoKeyPair = "Valid mnemonic should generate valid keypair";
// english_word_list.cpp
constexpr std::string_view kWordListDamaged = "The embedded BIP-39 word list is damaged";

}  // namespace errors
}  // namespace wallet
