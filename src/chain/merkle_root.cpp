/*
 * Reduces a list of hash texts to a single root by hashing pairs from a queue; the order of the
 * input decides the result.
 */
#include "src/chain/merkle_root.hpp"

#include <deque>

#include "platform/crypto/sha.hpp"

namespace chain {

std::vector<std::string> merkle_root(std::vector<std::string> hashes) {
  std::deque<std::string> queue(std::make_move_iterator(hashes.begin()),
                                std::make_move_iterator(hashes.end()));
  // Each pass takes two texts and adds one, so n texts need n - 1 hashes.
  while (queue.size() > 1) {
    std::string joined = std::move(queue.front());
    queue.pop_front();
    joined += queue.front();
    queue.pop_front();
    queue.push_back(crypto::sha256_hex(std::string_view{joined}));
  }
  return {std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end())};
}

}  // namespace chain
