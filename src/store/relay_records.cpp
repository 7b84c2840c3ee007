/*
 * Turns operations on stored relays into single calls on a collection that the caller names, with
 * no state kept between calls. Lookups, updates and deletes build a filter first: an empty one for
 * the whole collection, or one on a single field. Relays to be written pass through
 * relay_to_document. The client's answers are returned as they come, except that a found document
 * is reduced to a bool and a successful update to nothing. set_relay_peerid takes no collection
 * name and works on kRelay.
 */
#include "src/store/relay_records.hpp"

#include <vector>

#include "src/store/collections.hpp"
#include "src/store/documents.hpp"

namespace store {
namespace {

// Makes {key: value}. It serves as an equality filter and, in set_relay_peerid, also as the new
// field value, so a change to its shape affects both uses.
mongo::Document text_filter(std::string_view key, std::string_view value) {
  mongo::Document filter;
  filter.append_utf8(key, value);
  return filter;
}

std::expected<bool, mongo::Error> holds_one(const mongo::Database& db, std::string_view collection,
                                            const mongo::Document& filter) {
  auto found = db.collection(collection).find_one(filter);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  // There are two layers here: found says whether the query worked, and the value inside says
  // whether a document matched. found.has_value() would be true even with no match.
  return found->has_value();
}

}  // namespace

// Copies text into a pattern and puts a backslash before each special character: "1.2" becomes
// "1\.2", so the dot no longer matches "1x2". An empty text gives an empty pattern, which any
// string addr matches.
mongo::Document addr_contains(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    // The backslash is itself in the set, so one that is already in text gets doubled and cannot
    // escape the character after it.
    if (std::string_view("\\^$.|?*+()[]{}-/").find(c) != std::string_view::npos) {
      pattern.push_back('\\');
    }
    pattern.push_back(c);
  }
  mongo::Document condition;
  condition.append_utf8("$regex", pattern);
  mongo::Document filter;
  filter.append_document("addr", condition);
  return filter;
}

std::expected<std::int64_t, mongo::Error> count_relays(const mongo::Database& db,
                                                       std::string_view collection) {
  return db.collection(collection).count_documents(mongo::Document());
}

std::expected<bool, mongo::Error> holds_relay_with_wallet(const mongo::Database& db,
                                                          std::string_view collection,
                                                          std::string_view wallet) {
  return holds_one(db, collection, text_filter("wallet", wallet));
}

std::expected<bool, mongo::Error> holds_any_relay(const mongo::Database& db,
                                                  std::string_view collection) {
  // Fetches at most one document under an empty filter, so the answer does not need a count of the
  // whole collection.
  return holds_one(db, collection, mongo::Document());
}

std::expected<void, mongo::Error> insert_relay(const mongo::Database& db,
                                               std::string_view collection,
                                               const records::Relay& relay) {
  return db.collection(collection).insert_one(relay_to_document(relay));
}

std::expected<void, mongo::Error> insert_relays(const mongo::Database& db,
                                                std::string_view collection,
                                                std::span<const records::Relay> relays) {
  // All relays are converted before the single insert_many call. An empty span has no early return
  // and reaches the client as an empty vector.
  std::vector<mongo::Document> documents;
  documents.reserve(relays.size());
  for (const records::Relay& relay : relays) {
    documents.push_back(relay_to_document(relay));
  }
  return db.collection(collection).insert_many(documents);
}

std::expected<void, mongo::Error> set_relay_peerid(const mongo::Database& db,
                                                   std::string_view wallet, std::string_view peer) {
  auto updated =
      db.collection(kRelay).update_one(text_filter("wallet", wallet), text_filter("peerid", peer));
  // Only a failure is passed on; the result of a successful update is dropped, so the caller
  // cannot tell whether a document matched.
  if (!updated) {
    return std::unexpected(std::move(updated.error()));
  }
  return {};
}

std::expected<std::int64_t, mongo::Error> delete_relay_with_peer(const mongo::Database& db,
                                                                 std::string_view collection,
                                                                 std::string_view peer) {
  // If several documents share the peer, the others stay; a caller that wants them all gone has to
  // repeat the call until it answers 0.
  return db.collection(collection).delete_one(text_filter("peerid", peer));
}

std::expected<std::int64_t, mongo::Error> delete_relay_at(const mongo::Database& db,
                                                          std::string_view collection,
                                                          std::string_view addr) {
  return db.collection(collection).delete_one(text_filter("addr", addr));
}

std::expected<std::int64_t, mongo::Error> delete_relay_whose_addr_contains(
    const mongo::Database& db, std::string_view collection, std::string_view text) {
  return db.collection(collection).delete_one(addr_contains(text));
}

std::expected<std::int64_t, mongo::Error> delete_all_relays(const mongo::Database& db,
                                                            std::string_view collection) {
  return db.collection(collection).delete_many(mongo::Document());
}

}  // namespace store
