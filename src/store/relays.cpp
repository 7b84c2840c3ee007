/*
 * Reads, writes and checks the relays of one list, which the caller picks by RelayList and
 * relay_collection turns into a collection name. Reads as records go through find_all with
 * read_relay_document and report a store Error, or drop it in readable_relays. The other
 * operations go through collection_of to the client and return its mongo::Error. No state is kept
 * here, so each call stands alone. Filters are empty for a whole list, or made by text_is or
 * addr_contains for one field.
 */
#include "src/store/relays.hpp"

#include "src/store/collections.hpp"
#include "src/store/decoded_queries.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/documents.hpp"

namespace store {
namespace {

// Used by the calls that talk to the client directly; the record reads give find_all the name from
// relay_collection instead, so both ways agree on which collection a list means.
mongo::Collection collection_of(const mongo::Database& db, RelayList list) {
  return db.collection(relay_collection(list));
}

// {"addr": {"$regex": <text>}}, every character of `text` taken literally.
mongo::Document addr_contains(std::string_view text) {
  // With "a+b" the loop builds "a\+b", so the plus is matched as a character and does not mean
  // repetition.
  std::string pattern;
  for (char c : text) {
    // Characters outside this set, such as letters, digits and the colon, are copied as they are,
    // as are the bytes of multi-byte UTF-8 characters.
    if (std::string_view("\\^$.|?*+()[]{}-/").find(c) != std::string_view::npos) {
      pattern.push_back('\\');
    }
    pattern.push_back(c);
  }
  mongo::Document condition;
  // The inner document must be complete before it is appended under addr below.
  condition.append_utf8("$regex", pattern);
  mongo::Document filter;
  filter.append_document("addr", condition);
  return filter;
}

std::expected<bool, mongo::Error> holds_one(const mongo::Database& db, RelayList list,
                                            const mongo::Document& filter) {
  auto found = collection_of(db, list).find_one(filter);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  // The arrow reaches into the query's result to ask whether a document was found; the failed
  // query has already been returned above.
  return found->has_value();
}

}  // namespace

std::expected<std::vector<records::Relay>, Error> find_relays(const mongo::Database& db,
                                                              RelayList list) {
  // No Unreadable argument is given, so find_all's default applies, in contrast to
  // readable_relays, which asks for skipping.
  return find_all<records::Relay>(db, relay_collection(list), mongo::Document(),
                                  &read_relay_document);
}

std::expected<std::vector<records::Relay>, Error> find_relays_whose_addr_contains(
    const mongo::Database& db, RelayList list, std::string_view text) {
  return find_all<records::Relay>(db, relay_collection(list), addr_contains(text),
                                  &read_relay_document);
}

std::vector<records::Relay> readable_relays(const mongo::Database& db, RelayList list) {
  // value_or replaces an error with an empty vector, so an empty answer can mean an empty list or
  // a failed query. Callers that must tell these apart need find_relays.
  return find_all<records::Relay>(db, relay_collection(list), mongo::Document(),
                                  &read_relay_document, Unreadable::kSkipped)
      .value_or(std::vector<records::Relay>{});
}

std::expected<std::int64_t, mongo::Error> count_relays(const mongo::Database& db, RelayList list) {
  return collection_of(db, list).count_documents(mongo::Document());
}

std::expected<bool, mongo::Error> holds_relay_with_wallet(const mongo::Database& db, RelayList list,
                                                          std::string_view wallet) {
  return holds_one(db, list, text_is("wallet", wallet));
}

std::expected<bool, mongo::Error> holds_any_relay(const mongo::Database& db, RelayList list) {
  return holds_one(db, list, mongo::Document());
}

std::expected<void, mongo::Error> insert_relay(const mongo::Database& db, RelayList list,
                                               const records::Relay& relay) {
  return collection_of(db, list).insert_one(relay_to_document(relay));
}

std::expected<void, mongo::Error> insert_relays(const mongo::Database& db, RelayList list,
                                                std::span<const records::Relay> relays) {
  std::vector<mongo::Document> documents;
  // The final size is known, so reserving once avoids moving the documents while the vector grows.
  documents.reserve(relays.size());
  for (const records::Relay& relay : relays) {
    documents.push_back(relay_to_document(relay));
  }
  return collection_of(db, list).insert_many(documents);
}

std::expected<void, mongo::Error> set_relay_peerid(const mongo::Database& db,
                                                   std::string_view wallet, std::string_view peer) {
  // The list is fixed: relays in kKnown are not touched, even if one has the same wallet. The
  // first document selects by wallet and the second carries the new peerid.
  auto updated = collection_of(db, RelayList::kInUse)
                     .update_one(text_is("wallet", wallet), text_is("peerid", peer));
  if (!updated) {
    return std::unexpected(std::move(updated.error()));
  }
  return {};
}

std::expected<std::int64_t, mongo::Error> delete_relay_with_peer(const mongo::Database& db,
                                                                 RelayList list,
                                                                 std::string_view peer) {
  // Answers 0 when no document has this peer, which is a success and not an error.
  return collection_of(db, list).delete_one(text_is("peerid", peer));
}

std::expected<std::int64_t, mongo::Error> delete_relay_at(const mongo::Database& db, RelayList list,
                                                          std::string_view addr) {
  return collection_of(db, list).delete_one(text_is("addr", addr));
}

std::expected<std::int64_t, mongo::Error> delete_relay_whose_addr_contains(
    const mongo::Database& db, RelayList list, std::string_view text) {
  return collection_of(db, list).delete_one(addr_contains(text));
}

std::expected<std::int64_t, mongo::Error> delete_all_relays(const mongo::Database& db,
                                                            RelayList list) {
  // The empty filter matches every document, so delete_many is what clears the list; delete_one
  // would remove a single relay.
  return collection_of(db, list).delete_many(mongo::Document());
}

}  // namespace store
