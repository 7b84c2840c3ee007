// Block work against the development database (MARROWVALE_MONGODB_URI), each beside its floor
// in the same run:
//   - checking and storing a received block of 100 transactions (check_block + insert_block),
//     beside the floor of what no implementation can skip: the block's one Ed25519
//     verification, its body hash, and one insert of the same block;
//   - making a block of 100 transactions (generate_block: coinbase, three signed payouts,
//     header, the insert, after the newest block the node keeps in memory) on a chain of 1 and
//     of 64 stored blocks, beside its floor: one signature of the hash, the body hash and one
//     insert. Nothing of it reads the stored chain, so both lengths should cost the same.
// A database of the benchmark's own is dropped afterwards.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/crypto/ed25519.hpp"
#include "platform/p2p/identity/keypair.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/records/chain_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/db.hpp"
#include "src/store/indexes.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace {

constexpr int kTransactions = 100;

records::PeerId random_peer() {
  return records::PeerId::from_public_key(p2p::Keypair::generate().public_key());
}

struct Bench {
  wallet::GeneratedPair pair = wallet::generate_keypair();
  chain::Producer producer{records::WalletAddress{pair.public_key}, random_peer(), pair.phrase};
  records::PeerId relay = random_peer();
  chain::Clock clock = chain::system_clock();
  std::vector<records::Transaction> transactions;
  std::optional<mongo::Database> db;

  Bench() {
    for (int i = 0; i < kTransactions; ++i) {
      transactions.push_back(*wallet::build_transaction(
          pair.phrase, producer.wallet, wallet::wallet_address(pair.public_key), producer.wallet,
          *decimal::parse("1.5"), *decimal::parse("0.01"), ""));
    }
    auto connected = store::connect_database_at(store::database_uri(),
                                                "mvbench_blocks_" + std::to_string(getpid()));
    if (connected && connected->drop() && store::create_chain_indexes(*connected)) {
      db.emplace(std::move(*connected));
    }
  }
  ~Bench() {
    if (db) (void)db->drop();
  }
};

// Deletes the stored `block` outside the timing: "Blocks" takes a hash and a number once, so
// every iteration stores into the same chain.
bool deleted_again(Bench& b, const records::Block& block, benchmark::State& state) {
  state.PauseTiming();
  const bool deleted =
      store::testing::delete_blocks_numbered(*b.db, block.header.number).value_or(0) == 1;
  state.ResumeTiming();
  return deleted;
}

Bench& bench() {
  static Bench shared;
  return shared;
}

void BM_CheckAndStoreReceivedBlock(benchmark::State& state) {
  Bench& b = bench();
  if (!b.db) return state.SkipWithError("no database server answers");
  const auto first =
      chain::testing::next_block({}, b.producer, b.producer.wallet, b.relay, b.clock);
  const std::vector<records::Block> last{first};
  const auto block = chain::testing::next_block(last, b.producer, b.producer.wallet, b.relay,
                                                b.clock, b.transactions);
  chain::Ledger ledger;
  ledger.apply(first);
  for (auto _ : state) {
    auto verdict =
        chain::check_block(block, chain::ChainView{last, std::nullopt, b.producer.wallet, ledger});
    if (!verdict) return state.SkipWithError(verdict.error().text.c_str());
    if (!store::insert_block(*b.db, block)) return state.SkipWithError("not stored");
    if (!deleted_again(b, block, state)) return state.SkipWithError("stored block not deleted");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReceivedBlockFloor(benchmark::State& state) {
  Bench& b = bench();
  if (!b.db) return state.SkipWithError("no database server answers");
  const auto block = chain::testing::next_block({}, b.producer, b.producer.wallet, b.relay, b.clock,
                                                b.transactions);
  for (auto _ : state) {
    const std::string hash = records::block_hash(block.body);
    const bool signed_ok =
        crypto::ed25519_verify(block.header.signature.key.key, crypto::bytes_of(hash),
                               block.header.signature.signatgure.bytes);
    if (!signed_ok || !store::insert_block(*b.db, block)) return state.SkipWithError("floor");
    if (!deleted_again(b, block, state)) return state.SkipWithError("stored block not deleted");
  }
  state.SetItemsProcessed(state.iterations());
}

// "Blocks" holds `state.range(0)` blocks whenever a block is made: each made block is deleted
// again outside the timing, so every iteration reads the same chain (with a growing chain the
// figure would depend on how many iterations the library chose).
void BM_MakeBlock(benchmark::State& state) {
  Bench& b = bench();
  if (!b.db) return state.SkipWithError("no database server answers");
  if (!b.db->drop() || !store::create_chain_indexes(*b.db)) {
    return state.SkipWithError("no fresh database");
  }
  const auto stored = chain::testing::chain_of(static_cast<std::size_t>(state.range(0)), b.producer,
                                               b.producer.wallet, b.relay, b.clock);
  for (const records::Block& block : stored) {
    if (!store::insert_block(*b.db, block)) return state.SkipWithError("chain not stored");
  }
  const records::Relay relay{b.relay, wallet::wallet_address(b.pair.public_key), "/ip4/127.0.0.2"};
  for (auto _ : state) {
    std::vector<records::Block> newest;
    if (!stored.empty()) newest.push_back(stored.back());
    auto made = chain::generate_block(b.transactions, newest, *b.db, b.producer, relay, b.clock);
    if (!made) return state.SkipWithError(made.error().c_str());
    state.PauseTiming();
    const bool deleted =
        store::testing::delete_blocks_numbered(*b.db, made->header.number).value_or(0) == 1;
    state.ResumeTiming();
    if (!deleted) return state.SkipWithError("made block not deleted");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MakeBlockFloor(benchmark::State& state) {
  Bench& b = bench();
  if (!b.db) return state.SkipWithError("no database server answers");
  if (!b.db->drop() || !store::create_chain_indexes(*b.db)) {
    return state.SkipWithError("no fresh database");
  }
  auto block = chain::testing::next_block({}, b.producer, b.producer.wallet, b.relay, b.clock,
                                          b.transactions);
  for (auto _ : state) {
    block.header.hash = records::block_hash(block.body);
    auto signature = wallet::sign_with_phrase(b.pair.phrase, crypto::bytes_of(block.header.hash));
    if (!signature || !store::insert_block(*b.db, block)) return state.SkipWithError("floor");
    if (!deleted_again(b, block, state)) return state.SkipWithError("stored block not deleted");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CheckAndStoreReceivedBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceivedBlockFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeBlock)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeBlockFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
