/*
 * Runs find queries and turns each document into a record in two steps: the bytes are decoded
 * whole, then a reader for the record type takes the decoded value. read_one holds these two
 * steps, and find_all the cursor loop around them that the list queries share. The lookup of one
 * person calls read_one directly. The error kind tells whether a read stopped at the query, at the
 * cursor or the decoding, or in the reader.
 */
#include "src/store/record_queries.hpp"

#include "src/store/collections.hpp"
#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/errors.hpp"

namespace store {
namespace {

// The reader takes the decoded value by value, so read_one can move it in and keeps nothing of it.
template <class Record>
using Reader = std::expected<Record, ReadError> (*)(Value);

// Bytes that do not decode are reported as kCursor behind the cursor prefix, like a failing batch;
// only a document that decodes but is refused by `read` gives kDeserialize.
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

template <class Record>
std::expected<std::vector<Record>, Error> find_all(const mongo::Database& db,
                                                   std::string_view collection,
                                                   const mongo::Document& filter,
                                                   Reader<Record> read,
                                                   Unreadable unreadable = Unreadable::kFails) {
  auto cursor = db.collection(collection).find(filter);
  if (!cursor) {
    // A failed query is an error in both modes, since `unreadable` is looked at only once the
    // cursor is open.
    return std::unexpected(
        Error{ErrorKind::kQuery, std::string(kQueryFailed) + cursor.error().text});
  }
  std::vector<Record> records;
  while (true) {
    auto document = cursor->next();
    if (!document) {
      // The records read so far are returned as a success: if the cursor fails after three good
      // documents, the caller gets those three and no error.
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
      // Under kSkipped a refusal, from the decoding or from the reader, matches neither branch and
      // the loop goes on. Of three documents whose second does not read, the first and third are
      // returned in that order.
      records.push_back(std::move(*record));
    } else if (unreadable == Unreadable::kFails) {
      return std::unexpected(std::move(record.error()));
    }
  }
}

}  // namespace

std::expected<std::vector<records::Relay>, Error> find_relays(const mongo::Database& db,
                                                              std::string_view collection,
                                                              const mongo::Document& filter) {
  return find_all<records::Relay>(db, collection, filter, &read_relay_document);
}

std::vector<records::Relay> readable_relays(const mongo::Database& db,
                                            std::string_view collection) {
  // With kSkipped the one error left is a failed query, which value_or turns into an empty list,
  // dropping its text.
  return find_all<records::Relay>(db, collection, mongo::Document(), &read_relay_document,
                                  Unreadable::kSkipped)
      .value_or(std::vector<records::Relay>{});
}

std::expected<std::vector<records::Validator>, Error> find_validators(
    const mongo::Database& db, const mongo::Document& filter) {
  return find_all<records::Validator>(db, kValidators, filter, &read_validator_document);
}

std::expected<std::optional<records::Person>, Error> find_person(const mongo::Database& db,
                                                                 std::string_view wallet) {
  mongo::Document filter;
  filter.append_utf8("wallet", wallet);
  auto document = db.collection(kPersons).find_one(filter);
  if (!document) {
    return std::unexpected(
        Error{ErrorKind::kQuery, std::string(kQueryFailed) + document.error().text});
  }
  // No match is a success that holds no person, while a person who is found but does not read is
  // an error, so the caller can tell the two apart.
  if (!*document) {
    return std::nullopt;
  }
  auto person = read_one(**document, &read_person_document);
  if (!person) {
    return std::unexpected(std::move(person.error()));
  }
  return std::move(*person);
}

}  // namespace store
