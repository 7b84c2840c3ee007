#include "src/store/collections.hpp"

namespace store {

mongo::Document newest_first() {
  mongo::Document sort;
  sort.append_int32("header.number", -1);
  return sort;
}

mongo::Document any_of(std::string_view path, std::span<const std::string_view> texts) {
  mongo::Array values;
  for (std::string_view text : texts) values.append_utf8(text);
  mongo::Document in;
  in.append_array("$in", values);
  mongo::Document filter;
  filter.append_document(path, in);
  return filter;
}

std::expected<void, mongo::Error> create_chain_indexes(const mongo::Database& db) {
  struct Index {
    std::string_view collection;
    std::string_view field;
    std::string_view name;
  };
  static constexpr Index kIndexes[] = {
      {kBlocks, "header.number", "header_number"},
      {kBlocks, "header.hash", "header_hash"},
      {kValidators, "peerid", "peerid"},
      {kValidators, "waiting", "waiting"},
      {kPersons, "wallet", "wallet"},
      {kRelays, "wallet", "wallet"},
      {kOutnodes, "peerid", "peerid"},
      {kTransactions, "hash", "hash"},
  };
  for (const Index& index : kIndexes) {
    mongo::Document keys;
    keys.append_int32(index.field, 1);
    if (auto made = db.collection(index.collection).create_index(keys, index.name); !made) {
      return made;
    }
  }
  return {};
}

}  // namespace store
