#include "src/wallet/key_pair.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/crypto/pbkdf2.hpp"
#include "platform/crypto/random.hpp"
#include "platform/crypto/ss58.hpp"
#include "platform/crypto/wipe.hpp"
#include "src/wallet/mnemonic.hpp"

namespace wallet {
namespace {

constexpr std::string_view kSeedSalt = "mnemonic";  // followed by an empty passphrase
constexpr std::uint32_t kSeedRounds = 2048;
constexpr std::size_t kStretchedSize = 64;
constexpr std::size_t kGeneratedEntropySize = 32;

[[noreturn]] void abort_with(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}

Error wrong_phrase() {
  return Error{ErrorKind::kWrongPhrase, std::string(errors::kWrongPhrase)};
}

std::expected<crypto::Ed25519KeyPair, Error> key_pair_of(std::string_view phrase) {
  auto entropy = entropy_from_mnemonic(phrase);
  if (!entropy) return std::unexpected(wrong_phrase());
  crypto::Bytes stretched = crypto::pbkdf2_hmac_sha512(*entropy, crypto::bytes_of(kSeedSalt),
                                                       kSeedRounds, kStretchedSize);
  crypto::Ed25519Seed seed{};
  std::copy_n(stretched.begin(), seed.size(), seed.begin());
  crypto::Ed25519KeyPair pair = crypto::Ed25519KeyPair::from_seed(seed);
  crypto::wipe(seed);
  crypto::wipe(stretched);
  crypto::wipe(*entropy);
  return pair;
}

}  // namespace

GeneratedPair generate_keypair() {
  std::array<std::uint8_t, kGeneratedEntropySize> entropy{};
  crypto::fill_random(entropy);
  std::optional<std::string> phrase = mnemonic_from_entropy(entropy);
  crypto::wipe(entropy);
  if (!phrase) abort_with(errors::kEntropyGaveNoMnemonic);
  auto public_key = public_key_from_phrase(*phrase);
  if (!public_key) abort_with(errors::kMnemonicGaveNoKeyPair);
  return GeneratedPair{std::move(*phrase), *public_key};
}

std::expected<PublicKey, Error> public_key_from_phrase(std::string_view phrase) {
  auto pair = key_pair_of(phrase);
  if (!pair) return std::unexpected(pair.error());
  return pair->public_key();
}

std::expected<Signature, Error> sign_with_phrase(std::string_view phrase,
                                                 crypto::ByteView message) {
  auto pair = key_pair_of(phrase);
  if (!pair) return std::unexpected(pair.error());
  return pair->sign(message);
}

std::string wallet_address(const PublicKey& public_key) {
  return crypto::ss58_encode(public_key, crypto::kWalletAddressVersion);
}

std::expected<PublicKey, Error> parse_wallet_address(std::string_view text) {
  auto key = crypto::ss58_decode(text);
  if (!key) return std::unexpected(Error{ErrorKind::kInvalidAddress, key.error().text});
  return *key;
}

GeneratedKeys generate_keys() {
  GeneratedPair pair = generate_keypair();
  return GeneratedKeys{std::move(pair.phrase), wallet_address(pair.public_key)};
}

}  // namespace wallet
