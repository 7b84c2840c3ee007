// Ed25519 signing and verifying as the node does them (crypto::Ed25519KeyPair::sign and
// crypto::ed25519_verify) beside OpenSSL's EVP interface with its key objects built once, which
// is the fastest OpenSSL can do it. range(0): message bytes (a small block, a gossip message's
// signed payload, a large one).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/openssl_handles.hpp"

namespace {

constexpr crypto::Ed25519Seed kSeed = {
    0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
    0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};

crypto::Bytes message_of(const benchmark::State& state) {
  return crypto::Bytes(static_cast<std::size_t>(state.range(0)), 0x5a);
}

void BM_Ed25519SignOurs(benchmark::State& state) {
  const auto pair = crypto::Ed25519KeyPair::from_seed(kSeed);
  const crypto::Bytes message = message_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(pair.sign(message));
}

void BM_Ed25519SignOpenSsl(benchmark::State& state) {
  const crypto::PkeyPtr key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeed.data(), kSeed.size()));
  const crypto::Bytes message = message_of(state);
  for (auto _ : state) {
    const crypto::DigestContextPtr context(EVP_MD_CTX_new());
    crypto::Ed25519Signature signature{};
    std::size_t length = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
            1) {
      std::abort();
    }
    benchmark::DoNotOptimize(signature);
  }
}

void BM_Ed25519VerifyOurs(benchmark::State& state) {
  const auto pair = crypto::Ed25519KeyPair::from_seed(kSeed);
  const crypto::Bytes message = message_of(state);
  const crypto::Ed25519Signature signature = pair.sign(message);
  for (auto _ : state) {
    if (!crypto::ed25519_verify(pair.public_key(), message, signature)) std::abort();
  }
}

// One context, reset and reused, and one key object: nothing but the check itself per message.
void BM_Ed25519VerifyOpenSsl(benchmark::State& state) {
  const auto pair = crypto::Ed25519KeyPair::from_seed(kSeed);
  const crypto::Bytes message = message_of(state);
  const crypto::Ed25519Signature signature = pair.sign(message);
  const crypto::PkeyPtr key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, pair.public_key().data(), pair.public_key().size()));
  const crypto::DigestContextPtr context(EVP_MD_CTX_new());
  for (auto _ : state) {
    EVP_MD_CTX_reset(context.get());
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                         message.size()) != 1) {
      std::abort();
    }
  }
}

// A wrong signature (one bit of R changed): libsodium refuses it, and as neither R nor the key is
// one it is stricter about, OpenSSL is not asked.
void BM_Ed25519VerifyWrongOurs(benchmark::State& state) {
  const auto pair = crypto::Ed25519KeyPair::from_seed(kSeed);
  const crypto::Bytes message = message_of(state);
  crypto::Ed25519Signature signature = pair.sign(message);
  signature[0] ^= 1;
  for (auto _ : state) {
    if (crypto::ed25519_verify(pair.public_key(), message, signature)) std::abort();
  }
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgName("bytes")->Arg(64)->Arg(640)->Arg(16 * 1024)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Ed25519SignOurs)->Apply(sizes);
BENCHMARK(BM_Ed25519SignOpenSsl)->Apply(sizes);
BENCHMARK(BM_Ed25519VerifyOurs)->Apply(sizes);
BENCHMARK(BM_Ed25519VerifyOpenSsl)->Apply(sizes);
BENCHMARK(BM_Ed25519VerifyWrongOurs)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
