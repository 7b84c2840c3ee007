#pragma once
// For tests: producers of blocks, each with a wallet of its own, registered as validators, and a
// forger of a producer's blocks.

#include <expected>

#include "platform/mongo/client.hpp"
#include "src/chain/block_header.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/validators.hpp"
#include "src/wallet/key_pair.hpp"

namespace chain::testing {

// A producer with a new wallet and a random peer id.
inline Producer new_producer() {
  const auto pair = wallet::generate_keypair();
  return Producer{records::WalletAddress{pair.public_key}, records::testing::random_peer_id(),
                  pair.phrase};
}

// One who writes `producer`'s peer id into the headers it signs with a new wallet of its own: a
// header naming a producer is one anyone can write.
inline Producer forger_of(const Producer& producer) {
  Producer forger = new_producer();
  forger.peer_id = producer.peer_id;
  return forger;
}

// `producer` in "validators", with its wallet.
inline std::expected<void, mongo::Error> register_producer(const mongo::Database& db,
                                                           const Producer& producer) {
  records::Validator registered;
  registered.peerid = producer.peer_id;
  registered.wallet = producer.wallet;
  return store::insert_validator(db, registered);
}

}  // namespace chain::testing
