#pragma once
// For tests: blocks made in memory by the same steps as block making, so a chain can be handed to
// a relay, a checker or a node without a database.

#include <string>
#include <vector>

#include "platform/crypto/sha.hpp"
#include "src/chain/block_header.hpp"
#include "src/chain/coinbase.hpp"

namespace chain::testing {

// The block after `last_block` (empty: the first block), made and signed by `producer`, paying
// the relay share to `relay_wallet` and naming `relay` in its header.
inline records::Block next_block(const std::vector<records::Block>& last_block,
                                 const Producer& producer,
                                 const records::WalletAddress& relay_wallet,
                                 const records::PeerId& relay, const Clock& clock,
                                 std::vector<records::Transaction> transactions = {}) {
  const std::string date = block_date(clock());
  auto coinbase = build_coinbase(producer.wallet, transactions, last_block, producer.phrase, date,
                                 relay_wallet);
  records::Body body{.coinbase = std::move(*coinbase), .transactions = std::move(transactions)};
  auto header = make_header(body, last_block, producer, relay, date, clock);
  return records::Block{.header = std::move(*header), .body = std::move(body)};
}

// A chain of `length` blocks from block 1.
inline std::vector<records::Block> chain_of(std::size_t length, const Producer& producer,
                                            const records::WalletAddress& relay_wallet,
                                            const records::PeerId& relay, const Clock& clock) {
  std::vector<records::Block> chain;
  for (std::size_t i = 0; i < length; ++i) {
    std::vector<records::Block> last;
    if (!chain.empty()) last.push_back(chain.back());
    chain.push_back(next_block(last, producer, relay_wallet, relay, clock));
  }
  return chain;
}

// `length` copies of `model` from block 1, their numbers, hashes and previous hashes rewritten so
// that they link: a long chain for the cost of one block made. The hashes are not the blocks' own,
// so the chain suits only what takes blocks without checking them (a joining node stores the
// handed-over and the restored blocks as they come).
inline std::vector<records::Block> copies_of(const records::Block& model, std::size_t length) {
  auto hash_of = [](std::size_t number) {
    return crypto::sha256_hex(std::string_view{"copy " + std::to_string(number)});
  };
  std::vector<records::Block> chain(length, model);
  for (std::size_t i = 0; i < length; ++i) {
    chain[i].header.number = static_cast<std::int64_t>(i + 1);
    chain[i].header.hash = hash_of(i + 1);
    if (i > 0) chain[i].header.previous = hash_of(i);
  }
  return chain;
}

}  // namespace chain::testing
