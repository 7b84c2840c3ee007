// Per-block costs against the length of the stored chain: what the node does for each block it
// makes, receives or syncs, and the reads its dashboard repeats, on chains of 100, 1,000 and
// 10,000 blocks (and 100,000 when MARROWVALE_BENCH_LONG_CHAIN is set, as `make bench` does), all
// in one run. Compare each figure with its own at 100 blocks: a cost that does not grow with the
// chain keeps that ratio near 1. The steps held to that ratio (leader choice, making a block,
// checking and storing a received block, validating a received block of 100 transactions against
// the ledger) also have a benchmark each that takes the ratio itself,
// at each length against 100, calling both sides in alternation (BM_*RatioTo100: the medians,
// their ratio, and how widely single calls spread). Two more take their ratio to 1,000: the
// node's start on a stored chain (BM_StartOnChainRatioTo1000: the database opened, the newest
// block and the kept ledger read, ready to check a transaction; what a run's start does) and
// the delete of 1,000 pending transactions read back after a restore
// (BM_DeletePendingRatioTo1000, among as many pending transactions as the chain has blocks).
//
// Each length has a database of its own on the server that MARROWVALE_MONGODB_URI names,
// preloaded in bulk (insert_many, not block by block) with ready-made blocks of 2 transactions:
// one block made by the block-making steps, copied with its number, hash and previous rewritten so
// that the copies link by hash, and its transactions' and payouts' hashes so that each is a
// transaction or payout of its own to the ledger, which is built beside and kept as the node
// keeps it (its balances, the stored hashes and the newest block it covers). Beside them: 20
// validators (the producer among them) and 100 persons. The operations that store blocks let the
// chain grow by their few iterations, which their fixed iteration counts keep small beside the
// length they are measured at. The databases are dropped at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/sha.hpp"
#include "platform/p2p/identity/keypair.hpp"
#include "src/base/event_sink.hpp"
#include "src/chain/block_making.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/kept_ledger.hpp"
#include "src/chain/leader_choice.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/waiting.hpp"
#include "src/node/loop/kept_writer.hpp"
#include "src/node/loop/shared_ledger.hpp"
#include "src/node/loop/sync_state.hpp"
#include "src/node/sync/ledger_rebuild.hpp"
#include "src/node/sync/sync_blocks.hpp"
#include "src/store/blocks.hpp"
#include "src/store/db.hpp"
#include "src/store/documents.hpp"
#include "src/store/indexes.hpp"
#include "src/store/kept_ledger.hpp"
#include "src/store/persons.hpp"
#include "src/store/testing/stored_documents.hpp"
#include "src/store/transactions.hpp"
#include "src/store/validators.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace {

constexpr std::size_t kTransactions = 2;
constexpr int kValidators = 20;
constexpr int kPersons = 100;
constexpr std::size_t kHeldBlocks = 100;
constexpr std::size_t kPreloadBatch = 1'000;
constexpr std::size_t kValidatedTransactions = 100;

records::PeerId random_peer() {
  return records::PeerId::from_public_key(p2p::Keypair::generate().public_key());
}

class QuietSink final : public base::EventSink {
 public:
  void emit_event(std::string_view, const base::EventPayload&) override {}
};

// What every length shares: the producer, its relay and the pending transactions.
struct Maker {
  wallet::GeneratedPair pair = wallet::generate_keypair();
  chain::Producer producer{records::WalletAddress{pair.public_key}, random_peer(), pair.phrase};
  records::PeerId relay = random_peer();
  records::Relay relay_record{relay, wallet::wallet_address(pair.public_key), "/ip4/127.0.0.2"};
  chain::Clock clock = chain::system_clock();
  std::vector<records::Transaction> transactions;

  Maker() : transactions(fresh_transactions(kTransactions)) {}

  // `count` transfers of the producer's, each with a salt of its own.
  std::vector<records::Transaction> fresh_transactions(std::size_t count) const {
    std::vector<records::Transaction> fresh;
    for (std::size_t i = 0; i < count; ++i) {
      fresh.push_back(*wallet::build_transaction(
          pair.phrase, producer.wallet, wallet::wallet_address(pair.public_key), producer.wallet,
          *decimal::parse("1.5"), *decimal::parse("0.01"), ""));
    }
    return fresh;
  }
  // A block after `head` made and signed as the node makes one, of `count` fresh transactions.
  records::Block after(const records::Block& head, std::size_t count = kTransactions) const {
    return chain::testing::next_block({head}, producer, producer.wallet, relay, clock,
                                      fresh_transactions(count));
  }
};

const Maker& maker() {
  static const Maker shared;
  return shared;
}

// One stored chain of a given length, its newest block, its ledger, and a block of
// kValidatedTransactions after the newest (made when first asked for after that newest).
struct Chain {
  mongo::Database db;
  records::Block head;
  chain::Ledger ledger;
  std::optional<records::Block> hundred;
  bool pending_filled = false;  // as many pending transactions as blocks (BM_DeletePending...)
};

// The wallet address of person `i`: any 32 bytes make an address.
std::string person_wallet(int i) {
  return wallet::wallet_address(crypto::sha256(std::string_view{"person " + std::to_string(i)}));
}

std::string copy_hash(std::int64_t number) {
  return crypto::sha256_hex(std::string_view{"copy " + std::to_string(number)});
}

std::expected<void, std::string> preload(const mongo::Database& db, std::int64_t length,
                                         records::Block& head, chain::Ledger& ledger) {
  const Maker& m = maker();
  const records::Block model = chain::testing::next_block({}, m.producer, m.producer.wallet,
                                                          m.relay, m.clock, m.transactions);
  std::vector<mongo::Document> batch;
  std::vector<std::string> hashes;  // the kept ledger's, each batch's
  for (std::int64_t number = 1; number <= length; ++number) {
    records::Block copy = model;
    copy.header.number = number;
    copy.header.hash = copy_hash(number);
    copy.header.previous = number == 1 ? model.header.previous : copy_hash(number - 1);
    for (std::size_t i = 0; i < copy.body.transactions.size(); ++i) {
      copy.body.transactions[i].hash = crypto::sha256_hex(
          std::string_view{"copy " + std::to_string(number) + " " + std::to_string(i)});
    }
    records::CoinbaseData& payouts = copy.body.coinbase.data;
    for (records::Transaction* payout :
         {&payouts.reward, &payouts.relay_fee, &payouts.validator_fee}) {
      payout->hash = crypto::sha256_hex(
          std::string_view{"copy " + std::to_string(number) + " payout " + payout->hash});
    }
    if (!ledger.apply(copy)) return std::unexpected("the ledger cannot book the copies");
    for (std::string_view hash : chain::booked_hashes(copy)) hashes.emplace_back(hash);
    auto document = store::block_to_document(copy);
    if (!document) return std::unexpected(document.error().text);
    batch.push_back(std::move(*document));
    if (batch.size() == kPreloadBatch || number == length) {
      if (auto stored = store::testing::insert_block_documents(db, batch); !stored) {
        return std::unexpected(stored.error().text);
      }
      if (auto stored = store::add_kept_hashes(db, hashes); !stored) {
        return std::unexpected(stored.error().text);
      }
      batch.clear();
      hashes.clear();
    }
    if (number == length) head = std::move(copy);
  }
  std::vector<store::KeptBalance> balances;
  for (const auto& [wallet, balance] : ledger.balances()) balances.push_back({wallet, balance});
  if (auto kept_ledger = store::finish_kept_ledger(db, balances, chain::head_of({&head, 1}));
      !kept_ledger) {
    return std::unexpected(kept_ledger.error().text);
  }
  std::vector<mongo::Document> validators;
  for (int i = 0; i < kValidators; ++i) {
    records::Validator validator{.peerid = i == 0 ? m.producer.peer_id : random_peer(),
                                 .wallet = m.producer.wallet,
                                 .waiting = length - i,
                                 .ip = "127.0.0.1",
                                 .join_date = "2026-01-01T00:00:00+00:00"};
    validators.push_back(store::validator_to_document(validator));
  }
  std::vector<mongo::Document> persons;
  for (int i = 0; i < kPersons; ++i) {
    records::Person person{.wallet = person_wallet(i),
                           .balance = *decimal::parse("12.5"),
                           .trxs_hashes = {copy_hash(i)}};
    persons.push_back(store::person_to_document(person));
  }
  if (auto stored = store::testing::insert_validator_documents(db, validators); !stored) {
    return std::unexpected(stored.error().text);
  }
  if (auto stored = store::testing::insert_person_documents(db, persons); !stored) {
    return std::unexpected(stored.error().text);
  }
  return {};
}

class Chains {
 public:
  ~Chains() {
    for (auto& [length, chain] : chains_) (void)chain->db.drop();
  }

  // The chain of `length` blocks, stored at its first use; nullptr (with the reason in `error`)
  // when no server answers or the preload fails.
  Chain* of(std::int64_t length, std::string& error) {
    if (auto found = chains_.find(length); found != chains_.end()) return found->second.get();
    auto db = store::connect_database_at(
        store::database_uri(),
        "mvbench_chain_" + std::to_string(length) + "_" + std::to_string(getpid()));
    if (!db || !db->drop() || !store::create_chain_indexes(*db)) {
      error = "no database server answers";
      return nullptr;
    }
    auto chain = std::make_unique<Chain>(Chain{std::move(*db), {}, {}, {}});
    if (auto loaded = preload(chain->db, length, chain->head, chain->ledger); !loaded) {
      error = "preload failed: " + loaded.error();
      (void)chain->db.drop();
      return nullptr;
    }
    return chains_.emplace(length, std::move(chain)).first->second.get();
  }

 private:
  std::map<std::int64_t, std::unique_ptr<Chain>> chains_;
};

Chains& chains() {
  static Chains shared;
  return shared;
}

Chain* chain_for(benchmark::State& state) {
  std::string error;
  Chain* chain = chains().of(state.range(0), error);
  if (!chain) state.SkipWithError(error.c_str());
  return chain;
}

// The newest-block read on one road: the decoded one (newest_block) or the raw one
// (newest_block_raw). The node keeps its newest block in memory and reads it so only at a run's
// start and after a restore; the dashboard's latest-blocks pages run the same query with a skip.
template <auto read_newest>
void BM_NewestBlock(benchmark::State& state) {
  Chain* chain = chain_for(state);
  if (!chain) return;
  for (auto _ : state) {
    auto newest = read_newest(chain->db);
    if (!newest || !*newest) return state.SkipWithError("no newest block");
    benchmark::DoNotOptimize(newest);
  }
}

// The steps whose cost must not grow with the chain, each one call on `chain`: leader choice,
// making a block, and the steps of a received block that touch the store (its producer's wallet
// looked up, the block checked against the newest one, stored, and its producer's waiting
// counter set). The two that store a block let the chain grow by one.
std::expected<void, std::string> choose_leader(Chain& chain) {
  auto choice =
      chain::select_next_leader(chain.db, maker().producer.peer_id, chain.head.header.hash);
  if (!choice) return std::unexpected(std::string(choice.error().text()));
  benchmark::DoNotOptimize(choice);
  return {};
}

std::expected<void, std::string> make_block(Chain& chain) {
  const Maker& m = maker();
  std::vector<records::Block> newest{chain.head};
  auto made =
      chain::generate_block(m.transactions, newest, chain.db, m.producer, m.relay_record, m.clock);
  if (!made) return std::unexpected(made.error());
  chain.head = newest.front();
  return {};
}

std::expected<void, std::string> check_and_store(Chain& chain, const records::Block& block) {
  std::vector<records::Block> last{chain.head};
  auto registered = store::validators_with_peer(chain.db, maker().producer.peer_id);
  if (!registered || registered->empty()) return std::unexpected("producer unknown");
  const chain::ChainView view{last, std::nullopt, registered->front().wallet, chain.ledger};
  if (auto verdict = chain::check_block(block, view); !verdict) {
    return std::unexpected(verdict.error().text);
  }
  if (!chain::store_block(block, chain.db, last)) return std::unexpected("not stored");
  chain.ledger.apply(block);
  if (!chain::update_waiting(chain.db, block.header.validator, block.header.number)) {
    return std::unexpected("waiting not set");
  }
  chain.head = block;
  return {};
}

// What the node does to validate a received block of kValidatedTransactions before it stores it:
// its producer's wallet looked up, and every check (the transaction rule's over the ledger among
// them). Nothing is stored, so the chain stays as it is.
std::expected<void, std::string> validate_hundred(Chain& chain, const records::Block& block) {
  const std::vector<records::Block> last{chain.head};
  auto registered = store::validators_with_peer(chain.db, maker().producer.peer_id);
  if (!registered || registered->empty()) return std::unexpected("producer unknown");
  const chain::ChainView view{last, std::nullopt, registered->front().wallet, chain.ledger};
  if (auto verdict = chain::check_block(block, view); !verdict) {
    return std::unexpected(verdict.error().text);
  }
  return {};
}

const records::Block& hundred_after_head(Chain& chain) {
  if (!chain.hundred || chain.hundred->header.previous != chain.head.header.hash) {
    chain.hundred = maker().after(chain.head, kValidatedTransactions);
  }
  return *chain.hundred;
}

void BM_ValidateBlockOf100(benchmark::State& state) {
  Chain* chain = chain_for(state);
  if (!chain) return;
  const records::Block& block = hundred_after_head(*chain);
  for (auto _ : state) {
    if (auto done = validate_hundred(*chain, block); !done) {
      return state.SkipWithError(done.error().c_str());
    }
  }
}

void BM_LeaderChoice(benchmark::State& state) {
  Chain* chain = chain_for(state);
  if (!chain) return;
  for (auto _ : state) {
    if (auto done = choose_leader(*chain); !done) return state.SkipWithError(done.error().c_str());
  }
}

void BM_MakeBlock(benchmark::State& state) {
  Chain* chain = chain_for(state);
  if (!chain) return;
  for (auto _ : state) {
    if (auto done = make_block(*chain); !done) return state.SkipWithError(done.error().c_str());
  }
}

void BM_CheckAndStoreReceivedBlock(benchmark::State& state) {
  Chain* chain = chain_for(state);
  if (!chain) return;
  for (auto _ : state) {
    state.PauseTiming();
    const records::Block block = maker().after(chain->head);
    state.ResumeTiming();
    if (auto done = check_and_store(*chain, block); !done) {
      return state.SkipWithError(done.error().c_str());
    }
  }
}

// The floor of the two above: one insert of a block after the newest, the store's own part of
// making or receiving a block, which grows only as the storage's B-trees deepen.
void BM_InsertBlockFloor(benchmark::State& state) {
  Chain* chain = chain_for(state);
  if (!chain) return;
  const Maker& m = maker();
  for (auto _ : state) {
    state.PauseTiming();
    records::Block block = m.after(chain->head);
    state.ResumeTiming();
    if (!chain::insert_block(block, chain->db)) return state.SkipWithError("not stored");
    chain->head = std::move(block);
  }
}

// sync_blocks with 100 held blocks that continue the chain, as after a join.
void BM_SyncHeldBlocks(benchmark::State& state) {
  Chain* chain = chain_for(state);
  if (!chain) return;
  const Maker& m = maker();
  QuietSink sink;
  // The kept writes are the writer's, off the path measured here; each pass lets them land.
  node::KeptWriter kept(chain->db,
                        node::database_wait(chain->db, sink, std::chrono::milliseconds(0)));
  for (auto _ : state) {
    state.PauseTiming();
    node::SyncState sync;
    sync.last_block = {chain->head};
    records::Block previous = chain->head;
    for (std::size_t i = 0; i < kHeldBlocks; ++i) {
      records::Block next = m.after(previous);
      sync.received_blocks.push_back(
          records::BlockMessage{.block = next, .next_leader = m.producer.peer_id});
      previous = std::move(next);
    }
    node::SharedLedger ledger;
    ledger.replace(chain->ledger);
    state.ResumeTiming();
    const node::SyncInputs inputs{chain->db, sink, std::nullopt, nullptr, ledger, kept};
    if (auto synced = node::sync_blocks(sync, inputs); !synced) {
      return state.SkipWithError(synced.error().c_str());
    }
    state.PauseTiming();
    if (!kept.settle(std::chrono::seconds(30))) return state.SkipWithError("kept writes failed");
    state.ResumeTiming();
    if (sync.last_block.front().header.hash != previous.header.hash) {
      return state.SkipWithError("held blocks not stored");
    }
    chain->head = std::move(previous);
    chain->ledger = ledger.read([](const chain::Ledger& synced) { return synced; });
  }
}

void BM_BalanceSum(benchmark::State& state) {
  Chain* chain = chain_for(state);
  if (!chain) return;
  const std::string wallet = person_wallet(kPersons / 2);
  for (auto _ : state) {
    auto person = store::find_person(chain->db, wallet);
    if (!person) return state.SkipWithError(person.error().text.c_str());
    if (!*person) return state.SkipWithError("no person");
    benchmark::DoNotOptimize(person);
  }
}

// The cost of a step at a length beside its cost at a base length (100, or 1,000), both taken in
// one benchmark in
// alternation, call by call. Figures of separate benchmarks run minutes apart, and on a shared
// machine (the database server serves every suite that runs beside) their level drifts by more
// than the band that tells a flat cost from a growing one; in alternation a drift falls on both
// sides alike, and the median of many calls leaves out the single slow ones. Each side goes
// first in half the pairs, so what one call leaves warm for the next favours neither.
using Clock = std::chrono::steady_clock;

// One call of a step on `chain`, its seconds; what the call needs made first is made outside.
using TimedStep = std::expected<double, std::string> (*)(Chain&);

template <auto step>
std::expected<double, std::string> timed(Chain& chain) {
  const auto start = Clock::now();
  if (auto done = step(chain); !done) return std::unexpected(done.error());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::expected<double, std::string> timed_check_and_store(Chain& chain) {
  const records::Block block = maker().after(chain.head);
  const auto start = Clock::now();
  if (auto done = check_and_store(chain, block); !done) return std::unexpected(done.error());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::expected<double, std::string> timed_validate_hundred(Chain& chain) {
  const records::Block& block = hundred_after_head(chain);
  const auto start = Clock::now();
  if (auto done = validate_hundred(chain, block); !done) return std::unexpected(done.error());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The node's start on the chain (node::start_on_chain after a database handle of its own, whose
// first query connects): the newest block and the kept ledger read, ready to check a
// transaction. The benchmarks that store blocks do so without the kept ledger's writes, so its
// head is brought to the newest block first, outside the time.
std::expected<double, std::string> timed_start(Chain& chain) {
  if (!store::keep_block(chain.db, chain::kept_change(chain.ledger, chain.head))) {
    return std::unexpected("the kept ledger was not written");
  }
  QuietSink sink;
  const node::DatabaseWait wait{[] { return true; }, sink, std::chrono::milliseconds(0)};
  const auto start = Clock::now();
  auto db = store::connect_database_at(store::database_uri(), chain.db.name());
  if (!db) return std::unexpected(db.error().text);
  std::vector<records::Block> newest;
  auto ledger = node::start_on_chain(*db, maker().producer.wallet, newest, wait);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ledger) return std::unexpected(ledger.error());
  if (newest.empty() || newest.front().header.hash != chain.head.header.hash ||
      ledger->wallets() != chain.ledger.wallets()) {
    return std::unexpected("the start read another chain");
  }
  return seconds;
}

constexpr std::size_t kDeletedPending = 1'000;

// kDeletedPending pending transactions, each with a hash of its own.
std::vector<records::Transaction> fresh_pending(std::size_t count) {
  static std::size_t made = 0;
  std::vector<records::Transaction> pending(count, maker().transactions.front());
  for (records::Transaction& transaction : pending) {
    transaction.hash = crypto::sha256_hex(std::string_view{"pending " + std::to_string(made++)});
  }
  return pending;
}

std::expected<void, std::string> store_pending(const mongo::Database& db,
                                               const std::vector<records::Transaction>& pending) {
  std::vector<mongo::Document> documents;
  for (const records::Transaction& transaction : pending) {
    documents.push_back(store::transaction_to_document(transaction));
  }
  if (auto stored = store::testing::insert_transaction_documents(db, documents); !stored) {
    return std::unexpected(stored.error().text);
  }
  return {};
}

// The delete of kDeletedPending pending transactions read back after a restore, among as many
// pending transactions as the chain has blocks (stored at the first call); the deleted ones are
// stored first, outside the time.
std::expected<double, std::string> timed_delete_pending(Chain& chain) {
  if (!chain.pending_filled) {
    auto counted = store::testing::count_blocks(chain.db);
    if (!counted) return std::unexpected(counted.error().text);
    const auto length = static_cast<std::size_t>(*counted);
    for (std::size_t from = 0; from < length; from += kPreloadBatch) {
      if (auto stored =
              store_pending(chain.db, fresh_pending(std::min(kPreloadBatch, length - from)));
          !stored) {
        return std::unexpected(stored.error());
      }
    }
    chain.pending_filled = true;
  }
  const std::vector<records::Transaction> read = fresh_pending(kDeletedPending);
  if (auto stored = store_pending(chain.db, read); !stored) return std::unexpected(stored.error());
  const auto start = Clock::now();
  if (auto deleted = store::delete_pending_transactions(chain.db, read); !deleted) {
    return std::unexpected(deleted.error().text);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double quantile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// The counters: ms_at_base and ms_at_length (the medians), ratio (their quotient), spread_at_base
// (p90 - p10 over the median at the base: the noise a figure of a few calls carries).
void BM_RatioToBase(benchmark::State& state, TimedStep step, int pairs, std::int64_t base_length) {
  std::string error;
  Chain* base = chains().of(base_length, error);
  Chain* chain = base != nullptr ? chains().of(state.range(0), error) : nullptr;
  if (chain == nullptr) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    std::vector<double> at_base;
    std::vector<double> at_length;
    double total = 0;
    for (int i = 0; i < pairs; ++i) {
      for (Chain* side : i % 2 == 0 ? std::array{base, chain} : std::array{chain, base}) {
        auto seconds = step(*side);
        if (!seconds) return state.SkipWithError(seconds.error().c_str());
        (side == base ? at_base : at_length).push_back(*seconds);
        total += *seconds;
      }
    }
    state.SetIterationTime(total);
    const double base_median = quantile(at_base, 0.5);
    state.counters["ms_at_base"] = base_median * 1e3;
    state.counters["ms_at_length"] = quantile(at_length, 0.5) * 1e3;
    state.counters["ratio"] = quantile(at_length, 0.5) / base_median;
    state.counters["spread_at_base"] =
        (quantile(at_base, 0.9) - quantile(at_base, 0.1)) / base_median;
  }
}

std::vector<std::int64_t> chain_lengths() {
  std::vector<std::int64_t> lengths{100, 1'000, 10'000};
  if (std::getenv("MARROWVALE_BENCH_LONG_CHAIN") != nullptr) lengths.push_back(100'000);
  return lengths;
}

void register_all() {
  struct Entry {
    const char* name;
    void (*run)(benchmark::State&);
    int iterations;  // 0: as many as the library chooses
  };
  const Entry entries[] = {
      {"BM_NewestBlockDecoded", BM_NewestBlock<&store::newest_block>, 0},
      {"BM_NewestBlockRaw", BM_NewestBlock<&store::newest_block_raw>, 0},
      {"BM_LeaderChoice", BM_LeaderChoice, 0},
      {"BM_MakeBlock", BM_MakeBlock, 10},
      {"BM_CheckAndStoreReceivedBlock", BM_CheckAndStoreReceivedBlock, 10},
      {"BM_InsertBlockFloor", BM_InsertBlockFloor, 10},
      {"BM_SyncHeldBlocks", BM_SyncHeldBlocks, 2},
      {"BM_ValidateBlockOf100", BM_ValidateBlockOf100, 10},
      {"BM_BalanceSum", BM_BalanceSum, 0},
  };
  struct Ratio {
    const char* name;
    TimedStep step;
    int pairs;  // few for the steps that store a block: each lets both chains grow by one
    std::int64_t base = 100;
  };
  const Ratio ratios[] = {
      {"BM_StartOnChainRatioTo1000", timed_start, 30, 1'000},
      {"BM_DeletePendingRatioTo1000", timed_delete_pending, 10, 1'000},
      {"BM_LeaderChoiceRatioTo100", timed<&choose_leader>, 200},
      {"BM_MakeBlockRatioTo100", timed<&make_block>, 30},
      {"BM_CheckAndStoreRatioTo100", timed_check_and_store, 30},
      {"BM_ValidateBlockOf100RatioTo100", timed_validate_hundred, 30},
  };
  for (const Ratio& ratio : ratios) {
    auto* bench = benchmark::RegisterBenchmark(ratio.name, BM_RatioToBase, ratio.step, ratio.pairs,
                                               ratio.base);
    for (std::int64_t length : chain_lengths()) {
      if (length > ratio.base) bench->Arg(length);
    }
    bench->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  }
  for (const Entry& entry : entries) {
    auto* bench = benchmark::RegisterBenchmark(entry.name, entry.run);
    for (std::int64_t length : chain_lengths()) bench->Arg(length);
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
    if (entry.iterations > 0) bench->Iterations(entry.iterations);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
