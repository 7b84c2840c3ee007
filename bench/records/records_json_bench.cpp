// Writing and reading a block of 100 transactions, bare and inside a gossip message, with the
// records' own JSON and with RapidJSON on the same text. RapidJSON's side builds and writes a
// DOM of the text; ours also parses every peer id, wallet address, signature and amount, which
// is the work a node does with a received block.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>

#include "platform/decimal/decimal.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/json_reader.hpp"
#include "src/records/message_json.hpp"
#include "src/records/value_forms_json.hpp"

namespace {

using namespace records;

constexpr std::string_view kPeer = "12D3KooW9pP4Seg3kZYhySpuVjn1RPdQBsUFZKiFxGMGQN5MeL6A";

WalletAddress wallet(std::uint8_t seed) {
  WalletAddress address;
  for (std::size_t i = 0; i < address.key.size(); ++i) {
    address.key[i] = static_cast<std::uint8_t>(seed + i);
  }
  return address;
}

Transaction payment(int i) {
  Transaction t;
  t.data = TrxData{wallet_address_text(wallet(static_cast<std::uint8_t>(i))),
                   wallet(static_cast<std::uint8_t>(i + 1)),
                   decimal::parse(std::to_string(i) + ".250000000000").value(),
                   decimal::parse("0.001000000000").value(), 1234567 + i};
  t.hash = transaction_hash(t.data);
  t.sign.signatgure.bytes.fill(static_cast<std::uint8_t>(i));
  t.sign.key = wallet(static_cast<std::uint8_t>(i));
  t.date = "2026-12-15T03:00:00+00:00";
  return t;
}

Block block_of_100() {
  Block block;
  for (int i = 0; i < 100; ++i) block.body.transactions.push_back(payment(i));
  block.body.coinbase.data = CoinbaseData{payment(200), decimal::parse("0.100000000000").value(),
                                          wallet(9), payment(201), payment(202)};
  block.body.coinbase.hash = coinbase_hash(block.body.coinbase.data);
  block.body.coinbase.merkel = std::string(64, 'e');
  block.body.coinbase.size = 100;
  const PeerId peer = decode_peer_id_text(kPeer).value();
  block.header =
      Header{42,   block_hash(block.body), std::string(64, 'p'), peer,
             peer, std::string(64, 'm'),   payment(203).sign,    "2026-12-15T03:00:00+00:00"};
  return block;
}

const Block& sample_block() {
  static const Block kBlock = block_of_100();
  return kBlock;
}

const std::string& block_text() {
  static const std::string kText = [] {
    std::string out;
    encode_block(out, sample_block());
    return out;
  }();
  return kText;
}

const GossipMessage& sample_gossip() {
  static const GossipMessage kMessage{
      BlockMessage{sample_block(), decode_peer_id_text(kPeer).value()}};
  return kMessage;
}

const std::string& gossip_text() {
  static const std::string kText = encode_gossip_message(sample_gossip());
  return kText;
}

void count_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_Records_EncodeBlock(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    out.reserve(128);
    encode_block(out, sample_block());
    benchmark::DoNotOptimize(out.data());
  }
  count_bytes(state, block_text().size());
}

void BM_Records_DecodeBlock(benchmark::State& state) {
  for (auto _ : state) {
    auto block = decode_block(block_text());
    benchmark::DoNotOptimize(block);
  }
  count_bytes(state, block_text().size());
}

void BM_Records_EncodeGossip(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = encode_gossip_message(sample_gossip());
    benchmark::DoNotOptimize(out.data());
  }
  count_bytes(state, gossip_text().size());
}

void BM_Records_DecodeGossip(benchmark::State& state) {
  for (auto _ : state) {
    auto message = decode_gossip_message(gossip_text());
    benchmark::DoNotOptimize(message);
  }
  count_bytes(state, gossip_text().size());
}

// The grammar alone: one pass over the text checking its syntax, as for a skipped value.
void BM_Records_ScanBlock(benchmark::State& state) {
  for (auto _ : state) {
    JsonReader reader(block_text());
    benchmark::DoNotOptimize(reader.skip_value().has_value());
  }
  count_bytes(state, block_text().size());
}

void rapidjson_parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(document.HasParseError());
  }
  count_bytes(state, text.size());
}

void rapidjson_write(benchmark::State& state, const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  count_bytes(state, text.size());
}

void BM_RapidJson_EncodeBlock(benchmark::State& state) {
  rapidjson_write(state, block_text());
}
void BM_RapidJson_DecodeBlock(benchmark::State& state) {
  rapidjson_parse(state, block_text());
}
void BM_RapidJson_EncodeGossip(benchmark::State& state) {
  rapidjson_write(state, gossip_text());
}
void BM_RapidJson_DecodeGossip(benchmark::State& state) {
  rapidjson_parse(state, gossip_text());
}

BENCHMARK(BM_Records_EncodeBlock);
BENCHMARK(BM_RapidJson_EncodeBlock);
BENCHMARK(BM_Records_DecodeBlock);
BENCHMARK(BM_RapidJson_DecodeBlock);
BENCHMARK(BM_Records_ScanBlock);
BENCHMARK(BM_Records_EncodeGossip);
BENCHMARK(BM_RapidJson_EncodeGossip);
BENCHMARK(BM_Records_DecodeGossip);
BENCHMARK(BM_RapidJson_DecodeGossip);

}  // namespace

BENCHMARK_MAIN();
