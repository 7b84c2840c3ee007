// The one way the store's queries of relays, validators and persons read their results on the
// decoded road: each document decoded whole, then read as its record, and every failure a value
// with the texts their callers pass on (relays.hpp, validators.hpp, persons.hpp).
// Private to the store. Blocking; safe to call from many threads at once.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "platform/mongo/document.hpp"
#include "src/store/decoded.hpp"
#include "src/store/errors.hpp"
#include "src/store/read_error.hpp"
#include "src/store/store_error.hpp"

namespace store {

template <class Record>
using Reader = std::expected<Record, ReadError> (*)(Value);

// Bytes the client cannot decode are a failed cursor read (kCursor, kCursorReadFailed and the
// decoder's message); a document that is no Record is kDeserialize with the reader's message.
template <class Record>
std::expected<Record, Error> read_one(const mongo::Document& document, Reader<Record> read) {
  auto decoded = decode_document(document.bytes());
  if (!decoded) {
    return std::unexpected(
        Error{ErrorKind::kCursor, std::string(kCursorReadFailed) + decoded.error().message});
  }
  auto record = read(std::move(*decoded));
  if (!record) {
    return std::unexpected(Error{ErrorKind::kDeserialize, std::move(record.error().message)});
  }
  return std::move(*record);
}

// What a read does with a document that does not read, or a cursor that fails later on.
enum class Unreadable {
  kFails,    // the whole read fails
  kSkipped,  // the document is left out; a failing cursor ends the read with what it has
};

// Every document of `collection` matching `filter`, in the server's order, read with `read`.
// Failures: kQuery (kQueryFailed and the client's message), kCursor (kCursorReadFailed and the
// client's message) and read_one's, as `unreadable` says.
template <class Record>
std::expected<std::vector<Record>, Error> find_all(const mongo::Database& db,
                                                   std::string_view collection,
                                                   const mongo::Document& filter,
                                                   Reader<Record> read,
                                                   Unreadable unreadable = Unreadable::kFails) {
  auto cursor = db.collection(collection).find(filter);
  if (!cursor) {
    return std::unexpected(
        Error{ErrorKind::kQuery, std::string(kQueryFailed) + cursor.error().text});
  }
  std::vector<Record> records;
  while (true) {
    auto document = cursor->next();
    if (!document) {
      if (unreadable == Unreadable::kSkipped) {
        return records;
      }
      return std::unexpected(
          Error{ErrorKind::kCursor, std::string(kCursorReadFailed) + document.error().text});
    }
    if (!*document) {
      return records;
    }
    auto record = read_one(**document, read);
    if (record) {
      records.push_back(std::move(*record));
    } else if (unreadable == Unreadable::kFails) {
      return std::unexpected(std::move(record.error()));
    }
  }
}

}  // namespace store
