/*
 * Sorts dump files from other files by their ending, derives collection names from them, and
 * recognises the three ledger collections by exact name.
 */
#include "src/store/dump_files.hpp"

#include "src/store/collections.hpp"

namespace store {

namespace {
constexpr std::string_view kCollectionFileEnding = ".bson";
}  // namespace

bool is_collection_file(std::string_view file_name) {
  return file_name.ends_with(kCollectionFileEnding);
}

std::string restored_collection(std::string_view file_name) {
  // "blocks.bson.bson" gives "blocks", and ".bson" alone gives an empty name.
  while (file_name.ends_with(kCollectionFileEnding)) {
    file_name.remove_suffix(kCollectionFileEnding.size());
  }
  return std::string(file_name);
}

bool is_node_own_collection(std::string_view collection) {
  return collection == kLedger || collection == kLedgerHashes || collection == kLedgerHead;
}

}  // namespace store
