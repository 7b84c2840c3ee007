// The two security protocols of the host side by side: a whole handshake in memory, and the
// sealing and opening of 64 KiB of plaintext on an established session.
#include <benchmark/benchmark.h>

#include "platform/p2p/noise/handshake.hpp"
#include "platform/p2p/tls/session.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace tls = p2p::tls;
namespace noise = p2p::noise;

constexpr std::size_t kPayload = 64 * 1024;

std::pair<tls::TlsSession, tls::TlsSession> tls_pair(const tls::TlsContext& client_context,
                                                     const tls::TlsContext& server_context) {
  auto client = tls::TlsSession::start(client_context, p2p::Role::kInitiator).value();
  auto server = tls::TlsSession::start(server_context, p2p::Role::kResponder).value();
  while (!client.handshake_done() || !server.handshake_done()) {
    (void)client.advance_handshake().value();
    server.put_ciphertext(client.take_ciphertext());
    (void)server.advance_handshake().value();
    client.put_ciphertext(server.take_ciphertext());
  }
  return {std::move(client), std::move(server)};
}

std::pair<noise::SecureChannel, noise::SecureChannel> noise_pair(const p2p::Keypair& a,
                                                                 const p2p::Keypair& b) {
  auto initiator = noise::Handshake::initiator(a).value();
  auto responder = noise::Handshake::responder(b).value();
  while (!initiator.complete() || !responder.complete()) {
    (void)responder.receive(initiator.take_outgoing()).value();
    (void)initiator.receive(responder.take_outgoing()).value();
  }
  // The initiator's last message still has to reach the responder.
  (void)responder.receive(initiator.take_outgoing());
  return {std::move(initiator).into_channel().value(), std::move(responder).into_channel().value()};
}

void BM_TlsHandshake(benchmark::State& state) {
  const auto client_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  const auto server_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tls_pair(client_context, server_context));
  }
}
BENCHMARK(BM_TlsHandshake);

void BM_NoiseHandshake(benchmark::State& state) {
  const auto a = p2p::Keypair::generate();
  const auto b = p2p::Keypair::generate();
  for (auto _ : state) {
    benchmark::DoNotOptimize(noise_pair(a, b));
  }
}
BENCHMARK(BM_NoiseHandshake);

void BM_TlsTransfer(benchmark::State& state) {
  const auto client_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  const auto server_context = tls::TlsContext::create(p2p::Keypair::generate()).value();
  auto [client, server] = tls_pair(client_context, server_context);
  const Bytes payload(kPayload, 0x5a);
  for (auto _ : state) {
    (void)client.write(payload).value();
    server.put_ciphertext(client.take_ciphertext());
    std::size_t received = 0;
    while (received < kPayload) {
      received += (*server.read().value()).size();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayload));
}
BENCHMARK(BM_TlsTransfer);

void BM_NoiseTransfer(benchmark::State& state) {
  const auto a = p2p::Keypair::generate();
  const auto b = p2p::Keypair::generate();
  auto [sender, receiver] = noise_pair(a, b);
  const Bytes payload(kPayload, 0x5a);
  Bytes wire;
  Bytes plaintext;
  for (auto _ : state) {
    wire.clear();
    plaintext.clear();
    (void)sender.seal(payload, wire).value();
    (void)receiver.open(wire, plaintext).value();
    benchmark::DoNotOptimize(plaintext.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPayload));
}
BENCHMARK(BM_NoiseTransfer);

}  // namespace

BENCHMARK_MAIN();
