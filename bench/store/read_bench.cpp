// Reading stored blocks of 100 transactions: the raw road and the decoded road, side by side
// with the floor, a plain libbson walk over the same bytes that touches every element and reads
// nothing into records. Each iteration reads 10,000 documents (100 distinct ones, 100 times
// over, so the working set stays near 6 MB); compare the items_per_second counters.
// Storing them: insert_block into a database of the benchmark's own on the server that
// MARROWVALE_MONGODB_URI names, as for the test suites (skipped when none answers), 1,000 blocks
// per iteration, the database dropped afterwards.
#include <benchmark/benchmark.h>
#include <bson/bson.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/blocks.hpp"
#include "src/store/db.hpp"
#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/documents.hpp"
#include "src/store/raw_readers.hpp"
#include "src/store/tests/fixture.hpp"

namespace {

constexpr int kDistinct = 100;
constexpr int kDocumentsPerIteration = 10'000;
constexpr int kTransactions = 100;

// The stored form as the server returns it: an ObjectId `_id` first, then the block's keys.
const std::vector<std::vector<std::uint8_t>>& stored_blocks() {
  static const auto documents = [] {
    std::vector<std::vector<std::uint8_t>> out;
    for (int i = 1; i <= kDistinct; ++i) {
      const auto block = store::block_to_document(store::testing::sample_block(i, kTransactions));
      bson_t* stored = bson_new();
      bson_oid_t oid;
      bson_oid_init(&oid, nullptr);
      bson_append_oid(stored, "_id", 3, &oid);
      bson_concat(stored, block->get());
      out.emplace_back(bson_get_data(stored), bson_get_data(stored) + stored->len);
      bson_destroy(stored);
    }
    return out;
  }();
  return documents;
}

std::size_t walk(bson_iter_t* iter) {
  std::size_t touched = 0;
  while (bson_iter_next(iter)) {
    touched += bson_iter_key_len(iter);
    switch (bson_iter_type(iter)) {
      case BSON_TYPE_UTF8: {
        std::uint32_t length = 0;
        touched += bson_iter_utf8(iter, &length) != nullptr ? length : 0;
        break;
      }
      case BSON_TYPE_INT32:
        touched += static_cast<std::size_t>(bson_iter_int32(iter) & 1);
        break;
      case BSON_TYPE_INT64:
        touched += static_cast<std::size_t>(bson_iter_int64(iter) & 1);
        break;
      case BSON_TYPE_DOCUMENT:
      case BSON_TYPE_ARRAY: {
        bson_iter_t child;
        if (bson_iter_recurse(iter, &child)) {
          touched += walk(&child);
        }
        break;
      }
      default:
        break;
    }
  }
  return touched;
}

template <class Read>
void read_all(benchmark::State& state, Read read) {
  const auto& documents = stored_blocks();
  for (auto _ : state) {
    for (int i = 0; i < kDocumentsPerIteration; ++i) {
      read(documents[static_cast<std::size_t>(i % kDistinct)]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocumentsPerIteration);
  state.SetBytesProcessed(state.iterations() * kDocumentsPerIteration *
                          static_cast<std::int64_t>(documents[0].size()));
}

void BM_LibbsonWalkFloor(benchmark::State& state) {
  read_all(state, [](const std::vector<std::uint8_t>& bytes) {
    bson_t doc;
    bson_iter_t iter;
    bson_init_static(&doc, bytes.data(), bytes.size());
    bson_iter_init(&iter, &doc);
    benchmark::DoNotOptimize(walk(&iter));
  });
}

void BM_RawRoadBlock(benchmark::State& state) {
  read_all(state, [](const std::vector<std::uint8_t>& bytes) {
    auto block = store::read_block_bytes(bytes);
    if (!block) std::abort();
    benchmark::DoNotOptimize(block);
  });
}

void BM_DecodedRoadBlock(benchmark::State& state) {
  read_all(state, [](const std::vector<std::uint8_t>& bytes) {
    auto decoded = store::decode_document(bytes);
    auto block = store::read_block_document(std::move(*decoded));
    if (!block) std::abort();
    benchmark::DoNotOptimize(block);
  });
}

// `uri` with a server selection time of half a second, so that a missing server skips the
// benchmark at once instead of after the driver's 30 seconds.
std::string quick_to_give_up(std::string uri) {
  constexpr std::string_view kOption = "serverSelectionTimeoutMS=500";
  constexpr std::string_view kScheme = "://";
  const auto hosts = uri.find(kScheme);
  if (uri.find('?') != std::string::npos) {
    uri += '&';
  } else if (hosts == std::string::npos ||
             uri.find('/', hosts + kScheme.size()) == std::string::npos) {
    uri += "/?";
  } else {
    uri += '?';
  }
  return uri.append(kOption);
}

void BM_InsertBlocks(benchmark::State& state) {
  constexpr int kInserted = 1'000;
  std::vector<records::Block> blocks;
  for (int i = 1; i <= kDistinct; ++i) {
    blocks.push_back(store::testing::sample_block(i, kTransactions));
  }
  const std::string uri = quick_to_give_up(store::database_uri());
  auto db = store::connect_database_at(uri, "mvbench_store_" + std::to_string(getpid()));
  if (!db || !db->drop()) {
    state.SkipWithError(("no database server answers at " + uri).c_str());
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kInserted; ++i) {
      if (!store::insert_block(*db, blocks[static_cast<std::size_t>(i % kDistinct)])) {
        state.SkipWithError("insert failed");
        break;
      }
    }
    state.PauseTiming();
    (void)db->drop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInserted);
  (void)db->drop();
}

BENCHMARK(BM_LibbsonWalkFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRoadBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodedRoadBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertBlocks)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
