#pragma once
// The header hashes of the blocks a run has handled, oldest first, so a block seen once is not
// handled again. Capped: before a hash is added to a full list the oldest goes, so it never holds
// more than kCap + 1 entries. Adding, dropping and looking up cost the same at any size.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace events {

class KnownHashes {
 public:
  static constexpr std::size_t kCap = 1'000'000;

  // Drops the oldest entry when more than kCap are held, then appends `hash`.
  void push_back(std::string hash) {
    if (order_.size() > kCap) {
      auto oldest = counts_.find(order_.front());
      if (--oldest->second == 0) counts_.erase(oldest);
      order_.pop_front();
    }
    ++counts_[hash];
    order_.push_back(std::move(hash));
  }
  bool contains(std::string_view hash) const { return counts_.contains(std::string{hash}); }
  std::size_t size() const { return order_.size(); }
  const std::string& front() const { return order_.front(); }

 private:
  std::deque<std::string> order_;
  std::unordered_map<std::string, std::size_t> counts_;  // a hash may come twice
};

}  // namespace events
