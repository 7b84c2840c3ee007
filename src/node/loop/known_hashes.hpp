#pragma once
// A list of hashes, oldest first, that answers whether it holds one: the handled blocks
// (SyncState) and, under RecentHashes, what the mempool task recognises for a while. Capped:
// before a hash is added to a full list the oldest goes, so it never holds more than cap + 1
// entries (kCap unless a cap of its own is given). Adding, dropping and looking up cost the same
// at any size. Movable, not copyable.
//
// A list may gain an entry with every block or transaction for the node's whole run, so an entry
// is kept small and allocates nothing of its own: the SHA-256 digest of the hash text (32 bytes,
// whatever the text; two texts with one digest cannot be found) in a deque, and one pointer to
// it in an open-addressing table, about 45 bytes in all. An allocation per entry, kept for the
// node's life among the short-lived ones of each block, would also pin the heap's pages around
// it: the node's memory would grow by more than the list holds.

#include <boost/unordered/unordered_flat_set.hpp>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string_view>

#include "platform/crypto/sha.hpp"

namespace node {

class KnownHashes {
 public:
  static constexpr std::size_t kCap = 1'000'000;

  KnownHashes() = default;
  explicit KnownHashes(std::size_t cap) : cap_(cap) {}
  // The table points into the deque's entries, which a move keeps in place and a copy would not.
  KnownHashes(KnownHashes&&) = default;
  KnownHashes& operator=(KnownHashes&&) = default;
  KnownHashes(const KnownHashes&) = delete;
  KnownHashes& operator=(const KnownHashes&) = delete;

  // Drops the oldest entry when more than the cap are held, then appends `hash`.
  void push_back(std::string_view hash) {
    if (order_.size() > cap_) pop_front();
    const Digest& newest = order_.emplace_back(crypto::sha256(hash));
    // The table points at the newest entry of each digest, so that dropping an older one
    // leaves the digest known.
    if (auto listed = newest_.find(newest); listed != newest_.end()) newest_.erase(listed);
    newest_.insert(&newest);
  }
  // Drops the oldest entry, if any: a hash listed again later stays known.
  void pop_front() {
    if (order_.empty()) return;
    if (auto listed = newest_.find(order_.front()); *listed == &order_.front()) {
      newest_.erase(listed);
    }
    order_.pop_front();
  }
  bool contains(std::string_view hash) const { return newest_.contains(crypto::sha256(hash)); }
  std::size_t size() const { return order_.size(); }

 private:
  using Digest = crypto::Sha256Digest;
  // Both look through the table's pointers at the digests, and take a digest for a lookup. A
  // digest is uniformly spread already: its first bytes are the table's hash.
  struct DigestHash {
    using is_transparent = void;
    using is_avalanching = void;
    std::size_t operator()(const Digest& digest) const noexcept {
      std::size_t value = 0;
      std::memcpy(&value, digest.data(), sizeof value);
      return value;
    }
    std::size_t operator()(const Digest* digest) const noexcept { return (*this)(*digest); }
  };
  struct DigestEqual {
    using is_transparent = void;
    static const Digest& of(const Digest& digest) { return digest; }
    static const Digest& of(const Digest* digest) { return *digest; }
    bool operator()(const auto& a, const auto& b) const noexcept { return of(a) == of(b); }
  };

  std::size_t cap_ = kCap;
  // The deque never moves an entry while it stays: its ends grow and shrink in place.
  std::deque<Digest> order_;
  boost::unordered_flat_set<const Digest*, DigestHash, DigestEqual> newest_;
};

}  // namespace node
