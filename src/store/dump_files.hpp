// The files of a chain dump (the restore tool's input, one file per collection) and the
// collections they replace: the restore runs the tool with `--drop` on the collection a file
// names, which empties it first. Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace store {

// Whether `file_name` is a collection's file of a dump: a name ending in ".bson" (the dump's
// ".metadata.json" files and any other file are not).
bool is_collection_file(std::string_view file_name);

// The collection the file `file_name` replaces: the name without every trailing ".bson".
std::string restored_collection(std::string_view file_name);

// Whether `collection` is one the node keeps for itself (the kept ledger, kept_ledger.hpp), which
// a dump must not replace: a restore leaves it to be rebuilt from the restored chain, so that no
// dump can plant balances.
bool is_node_own_collection(std::string_view collection);

}  // namespace store
