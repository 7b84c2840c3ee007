#pragma once
// The run's ledger read anew from the stored chain, in one pass (store::for_each_stored_block):
// at the start of a run and once the start-up sync has stored the handshake's blocks or restored
// a dump. From then on each stored block is applied to it.
//
// The chain decides: where the restored "persons" give the own wallet another balance than the
// chain does, the log says so ("Balance of <wallet> in persons is <a>, the chain gives <b>") and
// the rule goes by the chain. A stored document that is no Block, and a block the ledger cannot
// book (chain::Ledger::apply), are left out with a log line.
// Fails with the pass's text when the chain cannot be read.
//
// Blocking on the database: the loop awaits it through its offload.

#include <expected>
#include <string>

#include "platform/mongo/client.hpp"
#include "src/chain/ledger.hpp"

namespace node {

std::expected<chain::Ledger, std::string> rebuild_ledger(const mongo::Database& db,
                                                         const records::WalletAddress& own);

// Logs "Balance of <wallet> in <source> is <reported>, the chain gives <held>" when the two differ.
void log_balance_disagreement(std::string_view source, const records::WalletAddress& wallet,
                              const records::Amount& reported, const records::Amount& held);

}  // namespace node
