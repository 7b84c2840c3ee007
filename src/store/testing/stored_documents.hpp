#pragma once
// The chain's collections as stored documents, for suites and benchmarks that lay out documents
// the store's functions would never write (unreadable ones, a restored dump's, a chain preloaded
// in bulk) or that check the stored form and counts themselves. The node's code goes through the
// store's functions instead.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "platform/mongo/document.hpp"

namespace store::testing {

inline std::expected<std::int64_t, mongo::Error> count_stored(
    const mongo::Database& db, std::string_view collection,
    const mongo::Document& filter = mongo::Document()) {
  return db.collection(collection).count_documents(filter);
}

inline std::expected<void, mongo::Error> insert_stored(const mongo::Database& db,
                                                       std::string_view collection,
                                                       const mongo::Document& document) {
  return db.collection(collection).insert_one(document);
}

inline std::expected<void, mongo::Error> insert_stored(const mongo::Database& db,
                                                       std::string_view collection,
                                                       std::span<const mongo::Document> documents) {
  return db.collection(collection).insert_many(documents);
}

// The first document matching `filter`, or std::nullopt.
inline std::expected<std::optional<mongo::Document>, mongo::Error> find_stored(
    const mongo::Database& db, std::string_view collection,
    const mongo::Document& filter = mongo::Document()) {
  return db.collection(collection).find_one(filter);
}

// Deletes every document matching `filter`; answers how many.
inline std::expected<std::int64_t, mongo::Error> delete_stored(
    const mongo::Database& db, std::string_view collection,
    const mongo::Document& filter = mongo::Document()) {
  return db.collection(collection).delete_many(filter);
}

}  // namespace store::testing
