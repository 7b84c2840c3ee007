#pragma once
// A list of hashes, oldest first, that answers whether it holds one: the handled blocks
// (SyncState) and, under RecentHashes, what the mempool task recognises for a while. Capped:
// before a hash is added to a full list the oldest goes, so it never holds more than cap + 1
// entries (kCap unless a cap of its own is given). Adding, dropping and looking up cost the same
// at any size.
//
// A list may gain an entry with every block or transaction, so an entry is kept small: the
// SHA-256 digest of the hash text (32 bytes, whatever the text; two texts with one digest cannot
// be found), about 100 bytes with the lookup table's share, where the text itself twice (the
// order and the table) took about 260.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "platform/crypto/sha.hpp"

namespace node {

class KnownHashes {
 public:
  static constexpr std::size_t kCap = 1'000'000;

  KnownHashes() = default;
  explicit KnownHashes(std::size_t cap) : cap_(cap) {}

  // Drops the oldest entry when more than the cap are held, then appends `hash`.
  void push_back(std::string_view hash) {
    if (order_.size() > cap_) pop_front();
    const Digest digest = crypto::sha256(hash);
    ++counts_[digest];
    order_.push_back(digest);
  }
  // Drops the oldest entry, if any: a hash listed again later stays known.
  void pop_front() {
    if (order_.empty()) return;
    auto oldest = counts_.find(order_.front());
    if (--oldest->second == 0) counts_.erase(oldest);
    order_.pop_front();
  }
  bool contains(std::string_view hash) const { return counts_.contains(crypto::sha256(hash)); }
  std::size_t size() const { return order_.size(); }

 private:
  using Digest = crypto::Sha256Digest;
  // A digest is uniformly spread already: its first bytes are the table's hash.
  struct DigestHash {
    std::size_t operator()(const Digest& digest) const noexcept {
      std::size_t value = 0;
      std::memcpy(&value, digest.data(), sizeof value);
      return value;
    }
  };

  std::size_t cap_ = kCap;
  std::deque<Digest> order_;
  std::unordered_map<Digest, std::uint32_t, DigestHash> counts_;  // a hash may come twice
};

}  // namespace node
