#pragma once
// For the network scenarios: the records a hostile peer forges from what every peer of the mesh
// sees (the newest block, the leader the chain names next), each with the text a node logs when
// it turns the record away.
//
// Blocks are made by the steps of block making (chain::testing::next_block) and then spoiled
// in one respect each, so that every check before the spoiled one passes and the node's
// rejection names exactly that check. The coinbase forgeries are signed with the leader's own
// key: they stand for a validator that cheats on its reward or its payouts
// (chain::testing::forged_blocks), and only a correctly signed block reaches the coinbase
// check.

#include <string>
#include <vector>

#include "src/chain/block_header.hpp"
#include "src/records/block.hpp"
#include "src/records/transaction.hpp"

namespace network_testing {

// What the forger knows of the chain and of the keys it holds.
struct ChainTip {
  records::Block newest;
  records::PeerId leader = records::unset_peer_id();     // the expected producer of the next block
  chain::Producer leader_key;                            // the leader's wallet, peer id and phrase
  records::PeerId bystander = records::unset_peer_id();  // a live validator that is not the leader
  records::WalletAddress relay_wallet;
  records::PeerId relay = records::unset_peer_id();
};

struct ForgedBlock {
  std::string what;
  records::Block block;
  // The rejection the node logs ("wrong block recieved from V, cause: TEXT"), or empty when the
  // node drops the block without a word (a number that does not come next).
  std::string cause;
};

// Every forged block after `tip.newest`, made by `forger` (the hostile peer's own wallet, peer id
// and phrase) unless the case says otherwise. `unsubmitted` is a valid transaction that no one
// submitted: the coinbase forgeries carry it, so it must appear in no chain and no mempool.
std::vector<ForgedBlock> forged_blocks(const ChainTip& tip, const chain::Producer& forger,
                                       const records::Transaction& unsubmitted);

struct ForgedTransaction {
  std::string what;
  records::Transaction transaction;
  std::string refusal;  // the line the node logs: the refusal text and the stated hash
};

// Transactions from `victim` (phrase and wallet) to `to` that are not what they claim to be:
// an altered value under the old hash, an altered value re-hashed under the old signature, no
// signature at all, the forger's signature under the victim's key, the forger's key under the
// victim's `from`; and, from wallets that never held a coin, a spend of 500 and a negative
// transfer to the victim. Each transaction carries a fresh salt, so no two calls forge the same
// hash.
std::vector<ForgedTransaction> forged_transactions(const chain::Producer& victim,
                                                   const chain::Producer& forger,
                                                   const records::WalletAddress& to);

// A valid transaction of `from` to `to` of `value` (a decimal text), built as the wallet builds
// one but never submitted.
records::Transaction signed_transaction(const chain::Producer& from,
                                        const records::WalletAddress& to, const std::string& value);

}  // namespace network_testing
