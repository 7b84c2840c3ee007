// The failure of a chain-store operation: a closed kind and the text its caller logs or shows.
// The texts come in two families (errors.hpp):
// - the connection and the chain's reads (connect_database, newest_block, newest_blocks and the
//   latest-blocks pages, the query and cursor failures of the raw-road queries) report a fixed
//   text alone: the database client's or reader's own error is dropped, never appended;
// - the operations whose callers show the client's error after a text of their own (insert_block,
//   the relay, validator and person queries) report a fixed prefix followed by the client's
//   message.
// Where a stored document could not be read, the text is the reader's message unless the
// operation fixes its own.
#pragma once

#include <string>

namespace store {

enum class ErrorKind {
  kConnection,   // the client could not be created
  kQuery,        // the query or insert was refused or no server answered
  kDuplicate,    // an insert refused by a unique index: its key is stored already
  kCursor,       // reading a result failed
  kDeserialize,  // a stored document is not a readable record
  kConversion,   // a record has no document form (a coinbase size beyond Int64)
};

struct Error {
  ErrorKind kind;
  std::string text;

  bool operator==(const Error&) const = default;
};

}  // namespace store
