#pragma once

// Failures of the MongoDB layer: a small closed set of kinds and a text that names the operation
// and carries the driver's own message.

#include <string>
#include <string_view>

namespace mongo {

enum class ErrorKind {
  kInvalidArgument,  // the caller's input (address, document bytes, JSON) is not acceptable
  kUnavailable,      // no server could be reached within the selection wait
  kRefused,          // the server answered and refused the command
  kDuplicateKey,     // the server refused a document whose unique key another one holds
  kDriver,           // any other failure the driver reports (protocol, cursor, client)
};

struct Error {
  ErrorKind kind;
  std::string text;
};

// Each text is followed by the driver's message.
inline constexpr std::string_view kInvalidUri = "invalid MongoDB address: ";
inline constexpr std::string_view kClientFailed = "cannot create the MongoDB client: ";
inline constexpr std::string_view kPingFailed = "ping failed: ";
inline constexpr std::string_view kDropDatabaseFailed = "dropping the database failed: ";
inline constexpr std::string_view kCommandFailed = "the command failed: ";
inline constexpr std::string_view kFindFailed = "find failed: ";
inline constexpr std::string_view kCursorFailed = "reading the cursor failed: ";
inline constexpr std::string_view kInsertFailed = "insert failed: ";
inline constexpr std::string_view kUpdateFailed = "update failed: ";
inline constexpr std::string_view kDeleteFailed = "delete failed: ";
inline constexpr std::string_view kCountFailed = "count failed: ";
inline constexpr std::string_view kAggregateFailed = "aggregate failed: ";
inline constexpr std::string_view kCreateIndexFailed = "creating an index failed: ";
inline constexpr std::string_view kInvalidBson = "invalid BSON document: ";
inline constexpr std::string_view kInvalidJson = "invalid JSON document: ";

// Texts without a driver message.
inline constexpr std::string_view kBsonNotWellFormed = "the bytes are not one well-formed document";
inline constexpr std::string_view kDocumentNotBuilt =
    "a document could not be built (a key holds a NUL byte or the document is too large)";

}  // namespace mongo
