// What one phrase-to-key derivation costs, beside its two expensive parts run alone: the 2048
// PBKDF2 rounds and the Ed25519 key setup. The difference is the phrase reading (NFKD, split,
// word lookup, checksum).
#include <benchmark/benchmark.h>

#include "platform/crypto/pbkdf2.hpp"
#include "src/wallet/key_pair.hpp"

namespace {

constexpr std::string_view kPhrase =
    "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy "
    "gospel tennis maple dilemma loan word shrug inflict delay length";

void BM_PublicKeyFromPhrase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(wallet::public_key_from_phrase(kPhrase));
}
BENCHMARK(BM_PublicKeyFromPhrase);

void BM_Pbkdf2Alone(benchmark::State& state) {
  const crypto::Bytes entropy(32, 0x68);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        crypto::pbkdf2_hmac_sha512(entropy, crypto::bytes_of("mnemonic"), 2048, 64));
  }
}
BENCHMARK(BM_Pbkdf2Alone);

void BM_Ed25519FromSeedAlone(benchmark::State& state) {
  crypto::Ed25519Seed seed{};
  seed.fill(0x42);
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto::Ed25519KeyPair::from_seed(seed).public_key());
  }
}
BENCHMARK(BM_Ed25519FromSeedAlone);

}  // namespace

BENCHMARK_MAIN();
