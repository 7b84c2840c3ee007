#include "src/store/indexes.hpp"

#include "src/store/collections.hpp"

namespace store {

std::expected<void, mongo::Error> create_chain_indexes(const mongo::Database& db) {
  struct Index {
    std::string_view collection;
    std::string_view field;
    std::string_view name;
    bool unique = false;
  };
  static constexpr Index kIndexes[] = {
      {kBlocks, "header.number", "header_number"},
      {kBlocks, "header.hash", "header_hash", true},
      {kValidators, "peerid", "peerid"},
      {kValidators, "waiting", "waiting"},
      {kPersons, "wallet", "wallet"},
      {kRelays, "wallet", "wallet"},
      {kOutnodes, "peerid", "peerid"},
      {kTransactions, "hash", "hash"},
      {kLedgerHashes, "hash", "hash", true},
  };
  std::expected<void, mongo::Error> unique_refused;
  for (const Index& index : kIndexes) {
    mongo::Document keys;
    keys.append_int32(index.field, 1);
    const mongo::Collection collection = db.collection(index.collection);
    auto made = collection.create_index(keys, index.name, index.unique);
    if (!made && index.unique && unique_refused) {
      // A store from before the index was unique (its plain index of that name, or documents
      // that share the key) keeps a plain one: the queries stay fast, and a block's store looks
      // for its hash before it inserts.
      unique_refused = std::move(made);
      made = collection.create_index(keys, index.name);
    }
    if (!made) return made;
  }
  return unique_refused;
}

}  // namespace store
