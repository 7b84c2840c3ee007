#pragma once
// A concurrent map from texts to values, split into shards that each have a reader-writer
// lock. Every operation takes a shard's lock, runs to its end and releases it: nothing here
// suspends a coroutine while holding a lock, and the callables given to update/read/for_each
// must not wait either (they are plain functions, never coroutines).
//
// for_each visits shard after shard, holding each shard's read lock while it is visited, so it
// sees a consistent picture of each shard but not of the whole map. size() is the sum of the
// shard sizes.
//
// The shards' locks are checked locks (lock_order.hpp) under the one name given at construction:
// no operation holds two shards at once, and a callable that takes another checked lock records
// the order "this map before that lock".

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/runtime/lock_order.hpp"

namespace runtime {

template <class V>
class ConcurrentMap {
 public:
  // `lock_name` (a string literal) names the shards' locks in the lock order.
  explicit ConcurrentMap(std::string_view lock_name, std::size_t shard_count = 16) {
    for (std::size_t i = 0; i < shard_count; ++i) shards_.emplace_back(lock_name);
  }
  ConcurrentMap(const ConcurrentMap&) = delete;
  ConcurrentMap& operator=(const ConcurrentMap&) = delete;

  // Inserts or replaces; true when the key was new.
  bool insert(std::string key, V value) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    return shard.entries.insert_or_assign(std::move(key), std::move(value)).second;
  }
  // Inserts only when the key is absent; true when it did.
  bool try_insert(std::string key, V value) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    return shard.entries.try_emplace(std::move(key), std::move(value)).second;
  }
  std::optional<V> get(std::string_view key) const {
    const Shard& shard = shard_of(key);
    std::shared_lock lock(shard.mutex);
    auto it = shard.entries.find(key);
    if (it == shard.entries.end()) {
      return std::nullopt;
    }
    return it->second;
  }
  bool contains(std::string_view key) const {
    const Shard& shard = shard_of(key);
    std::shared_lock lock(shard.mutex);
    return shard.entries.find(key) != shard.entries.end();
  }
  std::optional<V> remove(std::string_view key) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    auto it = shard.entries.find(key);
    if (it == shard.entries.end()) {
      return std::nullopt;
    }
    V value = std::move(it->second);
    shard.entries.erase(it);
    return value;
  }
  // Runs `change(V&)` with exclusive access to the entry; false when the key is absent.
  template <class F>
  bool update(std::string_view key, F&& change) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    auto it = shard.entries.find(key);
    if (it == shard.entries.end()) {
      return false;
    }
    std::invoke(std::forward<F>(change), it->second);
    return true;
  }
  // Answers `look(const V&)` under the entry's read lock, or std::nullopt when absent.
  template <class F>
  auto read(std::string_view key, F&& look) const
      -> std::optional<std::invoke_result_t<F, const V&>> {
    const Shard& shard = shard_of(key);
    std::shared_lock lock(shard.mutex);
    auto it = shard.entries.find(key);
    if (it == shard.entries.end()) {
      return std::nullopt;
    }
    return std::invoke(std::forward<F>(look), it->second);
  }
  // Calls `visit(const std::string&, const V&)` for every entry, shard by shard.
  template <class F>
  void for_each(F&& visit) const {
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      for (const auto& [key, value] : shard.entries) {
        visit(key, value);
      }
    }
  }
  std::vector<V> values() const {
    std::vector<V> all;
    for_each([&all](const std::string&, const V& value) { all.push_back(value); });
    return all;
  }
  std::size_t size() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      total += shard.entries.size();
    }
    return total;
  }
  void clear() {
    for (Shard& shard : shards_) {
      std::unique_lock lock(shard.mutex);
      shard.entries.clear();
    }
  }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  struct Shard {
    explicit Shard(std::string_view lock_name) : mutex(lock_name) {}
    mutable CheckedMutex<std::shared_mutex> mutex;
    std::unordered_map<std::string, V, TextHash, std::equal_to<>> entries;
  };

  Shard& shard_of(std::string_view key) { return shards_[TextHash{}(key) % shards_.size()]; }
  const Shard& shard_of(std::string_view key) const {
    return shards_[TextHash{}(key) % shards_.size()];
  }

  std::deque<Shard> shards_;  // a deque: a shard's lock cannot move
};

}  // namespace runtime
