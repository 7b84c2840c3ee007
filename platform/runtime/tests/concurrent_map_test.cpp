/*
 * Checks a string-keyed map under eight threads at once, then the answers of its single-key
 * operations, which tell whether the key was present.
 */
#include "platform/runtime/concurrent_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace runtime {
namespace {

TEST(ConcurrentMap, ConcurrentWritersAndReadersSeeEveryEntry) {
  ConcurrentMap<int> map("test map");
  map.insert("shared", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&map, t] {
      for (int i = 0; i < 500; ++i) {
        // The thread's number keeps the keys apart: 8 * 500 entries and "shared" make 4001.
        map.insert(std::to_string(t) + ":" + std::to_string(i), i);
        // Were the function not run alone on the entry, two threads could add to the same value
        // and the count would end below 4000.
        map.update("shared", [](int& v) { ++v; });
        map.for_each([](const std::string&, const int&) {});
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(map.size(), 8u * 500u + 1u);
  EXPECT_EQ(map.get("shared"), 8 * 500);
}

TEST(ConcurrentMap, SingleKeyOperations) {
  ConcurrentMap<std::string> map("test map", 4);
  EXPECT_TRUE(map.insert("a", "1"));
  EXPECT_FALSE(map.insert("a", "2"));  // replaces
  EXPECT_FALSE(map.try_insert("a", "3"));
  EXPECT_EQ(map.get("a"), "2");
  EXPECT_EQ(map.read("a", [](const std::string& v) { return v.size(); }), 1u);
  EXPECT_FALSE(map.update("missing", [](std::string&) {}));
  EXPECT_EQ(map.remove("a"), "2");
  EXPECT_EQ(map.remove("a"), std::nullopt);
  EXPECT_FALSE(map.contains("a"));
  EXPECT_EQ(map.size(), 0u);
}

}  // namespace
}  // namespace runtime
