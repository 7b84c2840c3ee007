// The failure of a chain-store operation: a closed kind and the text its caller logs or shows.
// The texts of the operations are fixed (errors.hpp); the database client's own error is never
// appended. Where a stored document could not be read, the text is the reader's message unless
// the operation fixes its own.
#pragma once

#include <string>

namespace store {

enum class ErrorKind {
  kConnection,   // the client could not be created
  kQuery,        // the query or insert was refused or no server answered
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
