#pragma once
// Chains for the devnet's suites: real blocks, made and signed by the same steps as a node's
// (chain::testing::next_block), so the relay checks them as a node would.

#include <chrono>
#include <string>
#include <vector>

#include "src/chain/testing/chain.hpp"
#include "src/records/block.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace devnet::testing {

// A wallet that signs nothing here (a relay's, an announced one).
inline records::WalletAddress wallet_of(std::uint8_t seed) {
  records::WalletAddress address;
  address.key.fill(seed);
  return address;
}

inline records::Amount amount(std::string_view text) {
  return decimal::parse(text).value();
}

// A block producer with a key pair and a peer id of its own.
inline chain::Producer fresh_producer() {
  const wallet::GeneratedPair pair = wallet::generate_keypair();
  return chain::Producer{records::WalletAddress{pair.public_key},
                         records::testing::random_peer_id(), pair.phrase};
}

// A transfer signed by `from`; amounts keep the scale they are written with.
inline records::Transaction transfer(const chain::Producer& from, const records::WalletAddress& to,
                                     std::string_view value, std::string_view fee) {
  return wallet::build_transaction(from.phrase, from.wallet,
                                   records::wallet_address_text(from.wallet), to, amount(value),
                                   amount(fee), "")
      .value();
}

// The block that follows `chain` (or the first one), made by `producer` through a relay paid at
// `relay_wallet`; appended to `chain` and answered.
inline records::Block next_block(std::vector<records::Block>& chain,
                                 const chain::Producer& producer,
                                 const records::WalletAddress& relay_wallet,
                                 std::vector<records::Transaction> transactions = {}) {
  using namespace std::chrono;
  static const chain::Clock clock = [] { return sys_days{2026y / 12 / 15} + 10h; };
  std::vector<records::Block> last;
  if (!chain.empty()) {
    last.push_back(chain.back());
  }
  chain.push_back(chain::testing::next_block(last, producer, relay_wallet,
                                             records::testing::random_peer_id(), clock,
                                             std::move(transactions)));
  return chain.back();
}

}  // namespace devnet::testing
