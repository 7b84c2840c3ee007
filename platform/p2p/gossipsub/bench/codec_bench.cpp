// Encoding and decoding a typical gossip RPC (one signed 4 KiB message and an announcement of 30
// ids), with the hand-written codec and, side by side, the reference protobuf library.

#include <benchmark/benchmark.h>

#include "platform/p2p/gossipsub/peer/peer_rpc.hpp"

namespace p2p::gossipsub {
namespace {

Rpc typical_rpc() {
  Message message{Bytes(38, 0x24), Bytes(4096, 0x7B), Bytes(8, 1),
                  "Validators",    Bytes(64, 0x55),   std::nullopt};
  ControlIHave ihave{"Validators", {}};
  for (std::uint8_t i = 0; i < 30; ++i) {
    ihave.message_ids.push_back(Bytes(16, i));
  }
  return Rpc{{}, {message}, ControlMessage{{ihave}, {}, {}, {}}};
}

void BM_EncodeOurs(benchmark::State& state) {
  const Rpc rpc = typical_rpc();
  for (auto _ : state) {
    benchmark::DoNotOptimize(encode_rpc(rpc));
  }
}

void BM_EncodeReference(benchmark::State& state) {
  const peer_rpc::RPC rpc = peer::to_peer(typical_rpc());
  for (auto _ : state) {
    benchmark::DoNotOptimize(rpc.SerializeAsString());
  }
}

void BM_DecodeOurs(benchmark::State& state) {
  const Bytes body = encode_rpc(typical_rpc());
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode_rpc(body));
  }
}

void BM_DecodeReference(benchmark::State& state) {
  const Bytes body = encode_rpc(typical_rpc());
  for (auto _ : state) {
    peer_rpc::RPC rpc;
    benchmark::DoNotOptimize(rpc.ParseFromArray(body.data(), static_cast<int>(body.size())));
  }
}

BENCHMARK(BM_EncodeOurs);
BENCHMARK(BM_EncodeReference);
BENCHMARK(BM_DecodeOurs);
BENCHMARK(BM_DecodeReference);

}  // namespace
}  // namespace p2p::gossipsub

BENCHMARK_MAIN();
