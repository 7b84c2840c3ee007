// The collections of the chain database and the query forms the store's operations build over
// them: the one sort order its block queries share, the equality and "one of many" filters.
// Private to the store: code outside src/store reaches the collections through the named
// operations of blocks.hpp, relays.hpp, validators.hpp, persons.hpp and transactions.hpp.
#pragma once

#include <span>
#include <string_view>

#include "platform/mongo/document.hpp"
#include "src/store/relays.hpp"

namespace store {

inline constexpr std::string_view kBlocks = "Blocks";
inline constexpr std::string_view kRelay = "relay";
inline constexpr std::string_view kRelays = "relays";
inline constexpr std::string_view kValidators = "validators";
inline constexpr std::string_view kOutnodes = "outnodes";
inline constexpr std::string_view kTransactions = "transactions";
inline constexpr std::string_view kPersons = "persons";
// The node's own: the ledger kept beside the chain (kept_ledger.hpp).
inline constexpr std::string_view kLedger = "ledger";
inline constexpr std::string_view kLedgerHashes = "ledger_hashes";
inline constexpr std::string_view kLedgerHead = "ledger_head";

// The collection that holds `list`.
constexpr std::string_view relay_collection(RelayList list) {
  return list == RelayList::kInUse ? kRelay : kRelays;
}

// {"header.number": Int32 -1}: newest block first, along the block index.
mongo::Document newest_first();

// {key: value}: the documents whose `key` is the text `value`.
mongo::Document text_is(std::string_view key, std::string_view value);

// {"header.hash": hash}: the block named by `hash`, along the block hash index.
mongo::Document block_with_hash(std::string_view hash);

// {path: {"$in": [texts, in order]}}: the documents whose `path` is one of `texts` (or an array
// that holds one), read along the index on `path` value by value, as equality is.
mongo::Document any_of(std::string_view path, std::span<const std::string_view> texts);

}  // namespace store
