// Making and storing a block: the relay that receives the relay share, the date, the coinbase,
// the body hash, the signed header, and the insert into "Blocks".
//
// These calls block on the database: the node awaits them through its offload
// (platform/runtime/offload.hpp), never on the threads that serve the peer host. Tools and tests
// call them directly.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "src/chain/block_date.hpp"
#include "src/chain/block_header.hpp"
#include "src/chain/coinbase.hpp"
#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/store_error.hpp"

namespace chain {

namespace errors {
inline constexpr std::string_view kInsertBlock =
    "Error during insertion of block-(generation/block/block 249)";
// A relay record (the relay the node works through) whose wallet is no address, or with no peer
// id, cannot be paid or named in the header; such a block is not made.
inline constexpr std::string_view kRelayWallet =
    "Relay wallet is not a valid address-(generator/block/block)";
inline constexpr std::string_view kRelayPeerId = "Relay has no peer id-(generator/block/block)";
}  // namespace errors

// The node's newest stored block is kept in memory, in the one-element list `newest` of its
// SyncState (empty before the first block): reading "Blocks" newest-first costs a scan of the
// whole chain on a server without the block index, so the node reads it only where its memory
// cannot know it, at the start of a run and after a restore (reload_newest), and every block it
// stores goes through store_block, which keeps the list true.

// `newest` becomes the stored newest block alone (store::newest_block), or empty when none is
// stored; on the read's failure `newest` stays as it was and the store's failure is the answer.
std::expected<void, store::Error> reload_newest(const mongo::Database& db,
                                                std::vector<records::Block>& newest);

// A new block holding `transactions` (in the order given) after the block of `newest`, signed
// and stored with store_block (sign_block, then store_block). The relay share goes to a relay of
// "relay" picked at random among the documents that read and hold a wallet address (the others are
// passed over), or to `relay`'s own wallet when there is none; the header names `relay`'s peer id.
// The date is read once from `clock` for the payouts and the header; the first block's header takes
// a fresh reading in its own form. No payout repeats a hash `stored` holds (build_coinbase).
// Answers the stored block, now also the one block of `newest`, or the first error (kSignHeader,
// kSignGenesisHeader, kRelayWallet, kRelayPeerId, kInsertBlock, or the coinbase's); on an error
// nothing is stored and `newest` is as it was.
std::expected<records::Block, std::string> generate_block(
    std::vector<records::Transaction> transactions, std::vector<records::Block>& newest,
    const mongo::Database& db, const Producer& producer, const records::Relay& relay,
    const Clock& clock = system_clock(), const StoredHash& stored = {});

// generate_block's block before it is stored: made and signed from the block of `newest`, which
// stays as it is; the first error as there, but for kInsertBlock. For a caller that stores it
// itself with store_block (the node, which waits for a database that is away).
std::expected<records::Block, std::string> sign_block(
    std::vector<records::Transaction> transactions, const std::vector<records::Block>& newest,
    const mongo::Database& db, const Producer& producer, const records::Relay& relay,
    const Clock& clock = system_clock(), const StoredHash& stored = {});

// How the node stores a block, its own, a received or a synced one: a block whose hash "Blocks"
// holds is not inserted again (a store run again after a lost answer, or a duplicate the unique
// hash index refuses, finds it there), else insert_block; then `newest` holds a copy of the block
// alone. So it is safe to run twice. Fails with kInsertBlock (the look-up or the insert failed),
// leaving `newest` as it was.
std::expected<void, std::string> store_block(const records::Block& block, const mongo::Database& db,
                                             std::vector<records::Block>& newest);

// One insert of the block's document into "Blocks" (no check for a block with the same number
// or hash); prints "Block inserted successfully" on standard output. Fails with kInsertBlock.
// The node stores through store_block; tools and tests fill a store with this.
std::expected<void, std::string> insert_block(const records::Block& block,
                                              const mongo::Database& db);

// An independent copy of every field.
records::Block clone_block(const records::Block& block);

}  // namespace chain
