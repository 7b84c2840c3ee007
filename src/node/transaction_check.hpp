#pragma once
// Whether a transaction that arrived by gossip may enter the mempool. The mempool books the own
// wallet's spends and block making takes its entries as they are, so a transaction is taken only
// when it is what it claims to be:
//   1. its `hash` is the hash of the compact JSON of its `data`;
//   2. its `key` is the wallet its `from` names (the address text of the key);
//   3. its signature verifies under that key, over the compact JSON of `data` (the wallet's
//      form) or over the `hash` text (the form of transactions the node builds itself).

#include <expected>
#include <string>
#include <string_view>

#include "src/records/transaction.hpp"

namespace node::gossip {

namespace refusals {
inline constexpr std::string_view kHash = "Transaction hash is wrong: ";
inline constexpr std::string_view kKey = "Transaction is not signed by its sender's wallet: ";
inline constexpr std::string_view kSignature = "Transaction signature is wrong: ";
}  // namespace refusals

// Nothing when the transaction passes, else the refusal text followed by its stated hash.
std::expected<void, std::string> check_transaction(const records::Transaction& transaction);

}  // namespace node::gossip
