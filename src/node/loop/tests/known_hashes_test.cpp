#include "src/node/loop/known_hashes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// The calls to operator new this thread makes while `counting` is set, and the bytes they ask
// for: the allocations and the size of an entry.
namespace {
thread_local bool counting = false;
thread_local std::size_t counted_calls = 0;
thread_local std::size_t counted_bytes = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) {
    ++counted_calls;
    counted_bytes += size;
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace node {
namespace {

// Filled with kCap distinct hashes "0", "1", ...
KnownHashes full_list() {
  KnownHashes hashes;
  for (std::size_t i = 0; i < KnownHashes::kCap; ++i) {
    hashes.push_back(std::to_string(i));
  }
  return hashes;
}

TEST(KnownHashes, KeepsAtMostOneOverTheCapDroppingTheOldestFirst) {
  KnownHashes hashes = full_list();
  ASSERT_EQ(hashes.size(), KnownHashes::kCap);

  // Exactly at the cap: nothing goes.
  hashes.push_back("new 1");
  EXPECT_EQ(hashes.size(), KnownHashes::kCap + 1);
  EXPECT_TRUE(hashes.contains("0"));

  // Over it: the oldest goes before the next comes, and only it.
  hashes.push_back("new 2");
  EXPECT_EQ(hashes.size(), KnownHashes::kCap + 1);
  EXPECT_FALSE(hashes.contains("0"));
  EXPECT_TRUE(hashes.contains("1"));
  EXPECT_TRUE(hashes.contains("new 1"));
  EXPECT_TRUE(hashes.contains("new 2"));
}

TEST(KnownHashes, AHashListedTwiceStaysKnownUntilItsLastEntryGoes) {
  KnownHashes hashes = full_list();
  hashes.push_back("0");  // "0" is now the oldest and the newest entry
  hashes.push_back("a");  // drops the oldest "0"
  EXPECT_TRUE(hashes.contains("0"));
  hashes.push_back("b");  // drops "1"
  EXPECT_FALSE(hashes.contains("1"));
  EXPECT_FALSE(KnownHashes{}.contains("0"));
}

TEST(KnownHashes, AListWithACapOfItsOwnKeepsAtMostOneOverIt) {
  KnownHashes hashes(3);
  for (int i = 0; i < 10; ++i) hashes.push_back(std::to_string(i));
  EXPECT_EQ(hashes.size(), 4u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(hashes.contains(std::to_string(i))) << i;
  for (int i = 6; i < 10; ++i) EXPECT_TRUE(hashes.contains(std::to_string(i))) << i;
}

constexpr std::size_t kEntries = 100'000;

// kEntries block hashes (64 hexadecimal characters) added to `hashes` while the calls to operator
// new and their bytes are counted.
void add_counted(KnownHashes& hashes) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kEntries; ++i) {
    std::string text = std::to_string(i);
    texts.push_back(std::string(64 - text.size(), 'a') + text);
  }
  counted_calls = 0;
  counted_bytes = 0;
  counting = true;
  for (const auto& text : texts) hashes.push_back(text);
  counting = false;
  ASSERT_EQ(hashes.size(), kEntries);
  EXPECT_TRUE(hashes.contains(texts.front()));
}

// The list gains an entry with every block for the node's whole run, up to the cap: what one
// entry costs is what a month of blocks costs.
TEST(KnownHashes, AnEntryTakesAtMostAHundredAndTwentyEightBytes) {
  KnownHashes hashes;
  add_counted(hashes);
  EXPECT_LE(counted_bytes / kEntries, 128u) << counted_bytes / kEntries << " bytes an entry";
}

// An entry kept for the node's life is not an allocation of its own: one such among the
// short-lived allocations of each block would pin the heap's pages around it, and the node's
// memory would grow by more than the list holds. Entries are stored many to an allocation.
TEST(KnownHashes, EntriesShareTheirAllocations) {
  KnownHashes hashes;
  add_counted(hashes);
  EXPECT_LE(counted_calls, kEntries / 10) << counted_calls << " allocations";
}

}  // namespace
}  // namespace node
