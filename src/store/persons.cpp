/*
 * Finds one document by an exact wallet match and has read_one turn it into a person with
 * read_person_document.
 */
#include "src/store/persons.hpp"

#include "src/store/collections.hpp"
#include "src/store/decoded_queries.hpp"
#include "src/store/document_readers.hpp"

namespace store {

std::expected<std::optional<records::Person>, Error> find_person(const mongo::Database& db,
                                                                 std::string_view wallet) {
  auto document = db.collection(kPersons).find_one(text_is("wallet", wallet));
  if (!document) {
    return std::unexpected(
        Error{ErrorKind::kQuery, std::string(kQueryFailed) + document.error().text});
  }
  // No match is a successful answer without a person, kept apart from a failed query above and
  // from an unreadable document below.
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
