// Every fixed text of the chain store: the reports of its operations and the description texts
// that its readers put into their refusals.
#pragma once

#include <string_view>

namespace store {

// Reports of the connection and of the chain's reads: fixed texts alone; the client's or reader's
// own error is never appended.
inline constexpr std::string_view kConnectionProblem = "Database Connection Problem-(db-12)";
inline constexpr std::string_view kQueryBlocksFailed = "Failed to query blocks collection";
inline constexpr std::string_view kCursorFailed = "Failed to get document from cursor";
inline constexpr std::string_view kDeserializeBlockFailed = "Failed to deserialize block document";
inline constexpr std::string_view kQueryTransactionsFailed =
    "Failed to query transactions collection";
// Followed by the database client's message, for callers that show it.
inline constexpr std::string_view kQueryFailed = "Failed to query collection: ";
inline constexpr std::string_view kCursorReadFailed = "Failed to read from cursor: ";
inline constexpr std::string_view kInsertBlockFailed = "Failed to insert block document: ";
// Followed by the coinbase size that Int64 cannot hold.
inline constexpr std::string_view kSizeOutOfRange = "unsigned integer out of range: ";

// Descriptions of the value kinds, named after "expected" in a refusal.
inline constexpr std::string_view kExpectText = "a string";
inline constexpr std::string_view kExpectI64 = "i64";
inline constexpr std::string_view kExpectUsize = "usize";
inline constexpr std::string_view kExpectI32 = "i32";
inline constexpr std::string_view kExpectPeerId = "valid peer id";
inline constexpr std::string_view kExpectList = "a sequence";

// Descriptions of the values found, named after "invalid type: " or "invalid value: ".
inline constexpr std::string_view kFoundNull = "unit value";
inline constexpr std::string_view kFoundArray = "sequence";
inline constexpr std::string_view kFoundMap = "map";
inline constexpr std::string_view kFoundBytes = "byte array";

// The descriptions of the records, "struct <Name>" where another kind of value stands in their
// place and "struct <Name> with <n> elements" where their array form is too short, come from
// their shapes (record_layouts.hpp).

// Refusals of damaged bytes (their wording is ours; no caller shows them).
inline constexpr std::string_view kMalformedElement = "malformed BSON element";
inline constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 in BSON text";

}  // namespace store
