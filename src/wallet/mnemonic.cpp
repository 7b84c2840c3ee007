#include "src/wallet/mnemonic.hpp"

#include <cstdint>
#include <vector>

#include "platform/crypto/sha.hpp"
#include "src/wallet/english_word_list.hpp"
#include "src/wallet/phrase_words.hpp"

namespace wallet {
namespace {

constexpr unsigned kBitsPerWord = 11;

// Bit `index` of `bytes`, most significant bit of byte 0 first.
bool bit_at(crypto::ByteView bytes, std::size_t index) {
  return (bytes[index / 8] >> (7 - index % 8)) & 1;
}

bool word_count_allowed(std::size_t count) {
  return count >= 12 && count <= 24 && count % 3 == 0;
}

}  // namespace

std::optional<std::string> mnemonic_from_entropy(crypto::ByteView entropy) {
  std::size_t entropy_bits = entropy.size() * 8;
  if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) return std::nullopt;
  std::size_t checksum_bits = entropy_bits / 32;
  crypto::Sha256Digest digest = crypto::sha256(entropy);

  auto words = english_words();
  std::string phrase;
  std::size_t word_count = (entropy_bits + checksum_bits) / kBitsPerWord;
  for (std::size_t w = 0; w < word_count; ++w) {
    std::size_t index = 0;
    for (std::size_t b = w * kBitsPerWord; b < (w + 1) * kBitsPerWord; ++b) {
      bool bit = b < entropy_bits ? bit_at(entropy, b) : bit_at(digest, b - entropy_bits);
      index = index << 1 | (bit ? 1 : 0);
    }
    if (!phrase.empty()) phrase.push_back(' ');
    phrase += words[index];
  }
  return phrase;
}

std::expected<crypto::Bytes, MnemonicFault> entropy_from_mnemonic(std::string_view phrase) {
  std::vector<std::string> words = phrase_words(phrase);
  if (!word_count_allowed(words.size())) return std::unexpected(MnemonicFault::kWordCount);

  std::size_t total_bits = words.size() * kBitsPerWord;
  std::size_t checksum_bits = words.size() / 3;
  std::size_t entropy_bits = total_bits - checksum_bits;
  crypto::Bytes bits((total_bits + 7) / 8, 0);  // entropy, then checksum, then zero padding
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::optional<std::uint16_t> index = english_word_index(words[w]);
    if (!index) return std::unexpected(MnemonicFault::kUnknownWord);
    for (unsigned b = 0; b < kBitsPerWord; ++b) {
      if ((*index >> (kBitsPerWord - 1 - b)) & 1) {
        std::size_t at = w * kBitsPerWord + b;
        bits[at / 8] = static_cast<std::uint8_t>(bits[at / 8] | (0x80 >> (at % 8)));
      }
    }
  }

  crypto::Bytes entropy(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(entropy_bits / 8));
  crypto::Sha256Digest digest = crypto::sha256(entropy);
  for (std::size_t b = 0; b < checksum_bits; ++b) {
    if (bit_at(bits, entropy_bits + b) != bit_at(digest, b)) {
      return std::unexpected(MnemonicFault::kChecksum);
    }
  }
  return entropy;
}

}  // namespace wallet
