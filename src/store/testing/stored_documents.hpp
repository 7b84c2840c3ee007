#pragma once
// The chain's collections as stored documents, for suites and benchmarks that lay out documents
// the store's operations would never write (unreadable ones, a restored dump's, a chain preloaded
// in bulk) or that check the stored form and counts themselves. Each is named after what it
// holds, as the store's operations are; the node's code goes through those operations instead.
// Blocking, as the store's operations are.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "platform/mongo/document.hpp"
#include "src/records/network.hpp"
#include "src/store/collections.hpp"
#include "src/store/documents.hpp"
#include "src/store/relays.hpp"

namespace store::testing {

// One document, or one insert of all of them, as they are.
inline std::expected<void, mongo::Error> insert_block_document(const mongo::Database& db,
                                                               const mongo::Document& document) {
  return db.collection(kBlocks).insert_one(document);
}
inline std::expected<void, mongo::Error> insert_block_documents(
    const mongo::Database& db, std::span<const mongo::Document> documents) {
  return db.collection(kBlocks).insert_many(documents);
}
inline std::expected<void, mongo::Error> insert_relay_document(const mongo::Database& db,
                                                               RelayList list,
                                                               const mongo::Document& document) {
  return db.collection(relay_collection(list)).insert_one(document);
}
inline std::expected<void, mongo::Error> insert_validator_document(
    const mongo::Database& db, const mongo::Document& document) {
  return db.collection(kValidators).insert_one(document);
}
inline std::expected<void, mongo::Error> insert_validator_documents(
    const mongo::Database& db, std::span<const mongo::Document> documents) {
  return db.collection(kValidators).insert_many(documents);
}
inline std::expected<void, mongo::Error> insert_person_documents(
    const mongo::Database& db, std::span<const mongo::Document> documents) {
  return db.collection(kPersons).insert_many(documents);
}
inline std::expected<void, mongo::Error> insert_transaction_document(
    const mongo::Database& db, const mongo::Document& document) {
  return db.collection(kTransactions).insert_one(document);
}
inline std::expected<void, mongo::Error> insert_transaction_documents(
    const mongo::Database& db, std::span<const mongo::Document> documents) {
  return db.collection(kTransactions).insert_many(documents);
}

// A person in its document form, as a restored dump brings it (the node stores none).
inline std::expected<void, mongo::Error> insert_person(const mongo::Database& db,
                                                       const records::Person& person) {
  return db.collection(kPersons).insert_one(person_to_document(person));
}

// How many blocks are stored: in all, with the header hash `hash`, or with both `number` and
// `hash`.
inline std::expected<std::int64_t, mongo::Error> count_blocks(const mongo::Database& db) {
  return db.collection(kBlocks).count_documents(mongo::Document());
}
inline std::expected<std::int64_t, mongo::Error> count_blocks_with_hash(const mongo::Database& db,
                                                                        std::string_view hash) {
  return db.collection(kBlocks).count_documents(block_with_hash(hash));
}
inline std::expected<std::int64_t, mongo::Error> count_blocks_with_number_and_hash(
    const mongo::Database& db, std::int64_t number, std::string_view hash) {
  mongo::Document filter = block_with_hash(hash);
  filter.append_int64("header.number", number);
  return db.collection(kBlocks).count_documents(filter);
}

// How many validators are stored; how many peers are recorded as left, in all or as `peer`.
inline std::expected<std::int64_t, mongo::Error> count_validators(const mongo::Database& db) {
  return db.collection(kValidators).count_documents(mongo::Document());
}
inline std::expected<std::int64_t, mongo::Error> count_outnodes(const mongo::Database& db) {
  return db.collection(kOutnodes).count_documents(mongo::Document());
}
inline std::expected<std::int64_t, mongo::Error> count_outnodes_of(const mongo::Database& db,
                                                                   const records::PeerId& peer) {
  return db.collection(kOutnodes).count_documents(text_is("peerid", peer.to_text()));
}

// How many pending transactions are stored, in all or with the hash `hash`.
inline std::expected<std::int64_t, mongo::Error> count_transactions(const mongo::Database& db) {
  return db.collection(kTransactions).count_documents(mongo::Document());
}
inline std::expected<std::int64_t, mongo::Error> count_transactions_with_hash(
    const mongo::Database& db, std::string_view hash) {
  return db.collection(kTransactions).count_documents(text_is("hash", hash));
}

// The first stored validator document, or std::nullopt.
inline std::expected<std::optional<mongo::Document>, mongo::Error> first_validator_document(
    const mongo::Database& db) {
  return db.collection(kValidators).find_one(mongo::Document());
}

// Deletes every block whose `header.number` is `number`; answers how many.
inline std::expected<std::int64_t, mongo::Error> delete_blocks_numbered(const mongo::Database& db,
                                                                        std::int64_t number) {
  mongo::Document filter;
  filter.append_int64("header.number", number);
  return db.collection(kBlocks).delete_many(filter);
}

// Drops every index of the blocks but the server's own on `_id`, for a benchmark that times
// making them again (create_chain_indexes).
inline std::expected<void, mongo::Error> drop_block_indexes(const mongo::Database& db) {
  mongo::Document drop;
  drop.append_utf8("dropIndexes", kBlocks).append_utf8("index", "*");
  auto dropped = db.command(drop);
  if (!dropped) return std::unexpected(std::move(dropped.error()));
  return {};
}

}  // namespace store::testing
