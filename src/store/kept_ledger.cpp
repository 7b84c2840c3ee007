/*
 * Turns wallet balances, booked hashes and a head into documents of three collections, and back
 * into records. Reads of many documents run through each_found, which hands each document to a
 * callback; a stored block's change goes out as upserts, a rebuild mostly as plain inserts. The
 * three collections are written one after another, so the order of the calls is what keeps them
 * consistent: the head is the last thing keep_block and finish_kept_ledger write and the first
 * thing clear_kept_ledger deletes.
 */
#include "src/store/kept_ledger.hpp"

#include <bson/bson.h>

#include <algorithm>

#include "src/records/value_forms_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/collections.hpp"
#include "src/store/errors.hpp"

namespace store {
namespace {

constexpr std::string_view kHeadId = "head";

std::unexpected<Error> query_failed(const mongo::Error& error) {
  return std::unexpected(Error{ErrorKind::kQuery, std::string(kQueryFailed) + error.text});
}

std::unexpected<Error> unreadable(std::string_view collection, std::string_view what) {
  return std::unexpected(Error{ErrorKind::kDeserialize,
                               "Unreadable " + std::string(collection) + ": " + std::string(what)});
}

// The text at `key` of a document, none when it is missing or no text.
std::optional<std::string_view> text_at(const mongo::Document& document, const char* key) {
  bson_iter_t iter;
  if (!bson_iter_init_find(&iter, document.get(), key) || !BSON_ITER_HOLDS_UTF8(&iter)) {
    return std::nullopt;
  }
  std::uint32_t length = 0;
  const char* text = bson_iter_utf8(&iter, &length);
  // The view points into the document's own bytes and lasts only as long as they do, so
  // kept_ledger_head and kept_hashes_among copy the text they keep.
  return std::string_view(text, length);
}

// Every document a find gives, handed to `take`; its failure ends the read.
template <class Take>
std::expected<void, Error> each_found(const mongo::Collection& collection,
                                      const mongo::Document& filter,
                                      const mongo::FindOptions& options, Take take) {
  auto cursor = collection.find(filter, options);
  if (!cursor) return query_failed(cursor.error());
  while (true) {
    auto next = cursor->next();
    if (!next) {
      return std::unexpected(
          Error{ErrorKind::kCursor, std::string(kCursorReadFailed) + next.error().text});
    }
    // No document and no failure is the end of the cursor, the one way this loop ends well; a
    // failure from `take` stops it before the next document is fetched.
    if (!*next) return {};
    if (auto taken = take(**next); !taken) return taken;
  }
}

mongo::Document with_id(std::string_view id) {
  return text_is("_id", id);
}

// The address text is the filter and the balance the one field set, so writing a wallet again
// replaces its amount and never adds to it. The balance passed in must therefore be the full new
// balance, not a difference.
mongo::Upsert balance_upsert(const KeptBalance& kept) {
  const std::string wallet = records::wallet_address_text(kept.wallet);
  mongo::Document fields;
  fields.append_utf8("balance", decimal::to_string(kept.balance));
  return mongo::Upsert{with_id(wallet), std::move(fields)};
}

mongo::Document head_fields(const KeptHead& head) {
  mongo::Document fields;
  // The number has to be stored as Int64: kept_ledger_head refuses a head whose number has any
  // other BSON type.
  fields.append_utf8("hash", head.hash).append_int64("number", head.number);
  return fields;
}

std::expected<void, Error> upserted(const mongo::Collection& collection,
                                    std::span<const mongo::Upsert> upserts) {
  if (auto done = collection.upsert_many(upserts); !done) return query_failed(done.error());
  return {};
}

}  // namespace

std::expected<std::optional<KeptHead>, Error> kept_ledger_head(const mongo::Database& db) {
  mongo::FindOptions options;
  options.from_primary = true;  // what a start is decided on
  auto found = db.collection(kLedgerHead).find_one(with_id(kHeadId), options);
  if (!found) return query_failed(found.error());
  if (!*found) return std::nullopt;
  const auto hash = text_at(**found, "hash");
  bson_iter_t number;
  // A head with a missing hash, or with its number stored as Int32, is a kDeserialize error and
  // not std::nullopt, so the caller can tell a damaged head from an absent one.
  if (!hash || !bson_iter_init_find(&number, (*found)->get(), "number") ||
      !BSON_ITER_HOLDS_INT64(&number)) {
    return unreadable(kLedgerHead, "a head without its hash and Int64 number");
  }
  return KeptHead{std::string(*hash), bson_iter_int64(&number)};
}

std::expected<std::vector<KeptBalance>, Error> kept_balances(const mongo::Database& db) {
  std::vector<KeptBalance> balances;
  mongo::FindOptions options;
  options.from_primary = true;
  auto read = each_found(db.collection(kLedger), mongo::Document(), options,
                         [&](const mongo::Document& document) -> std::expected<void, Error> {
                           const auto wallet = text_at(document, "_id");
                           const auto balance = text_at(document, "balance");
                           if (!wallet || !balance)
                             return unreadable(kLedger, "a balance without its texts");
                           auto key = records::decode_wallet_address(*wallet);
                           auto amount = decimal::parse(*balance);
                           // One unreadable balance fails the whole read, and the balances
                           // gathered before it are dropped, so a caller never works with part of
                           // a ledger.
                           if (!key || !amount) return unreadable(kLedger, *wallet);
                           balances.push_back(KeptBalance{*key, *amount});
                           return {};
                         });
  if (!read) return std::unexpected(std::move(read.error()));
  return balances;
}

std::expected<std::set<std::string>, Error> kept_hashes_among(
    const mongo::Database& db, std::span<const std::string_view> hashes) {
  std::set<std::string> kept;
  mongo::FindOptions options;
  // The server adds `_id` to a projection unless it is set to 0; asking for it would keep the
  // query from being answered out of the hash index alone.
  options.projection = mongo::Document().append_int32("hash", 1).append_int32("_id", 0);
  for (std::size_t from = 0; from < hashes.size(); from += kBlocksPerBatch) {
    // The last batch takes what is left: if kBlocksPerBatch were 100, 250 hashes would go out as
    // 100, 100 and 50. With no hashes the loop sends no query and the set stays empty.
    const auto batch = hashes.subspan(from, std::min(kBlocksPerBatch, hashes.size() - from));
    auto read = each_found(db.collection(kLedgerHashes), any_of("hash", batch), options,
                           [&](const mongo::Document& document) -> std::expected<void, Error> {
                             if (auto hash = text_at(document, "hash")) kept.emplace(*hash);
                             return {};
                           });
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return kept;
}

// Each step returns on failure before the next begins, so the head never moves to a block whose
// balances or hashes were not written.
std::expected<void, Error> keep_block(const mongo::Database& db, const KeptBlock& block) {
  std::vector<mongo::Upsert> balances;
  for (const KeptBalance& kept : block.balances) balances.push_back(balance_upsert(kept));
  if (auto done = upserted(db.collection(kLedger), balances); !done) return done;
  std::vector<mongo::Upsert> hashes;
  for (std::string_view hash : block.hashes) {
    // Filter and fields are the same document, so a hash kept already is matched and set to itself
    // instead of being inserted a second time.
    hashes.push_back(mongo::Upsert{text_is("hash", hash), text_is("hash", hash)});
  }
  if (auto done = upserted(db.collection(kLedgerHashes), hashes); !done) return done;
  const mongo::Upsert head{with_id(kHeadId), head_fields(block.head)};
  return upserted(db.collection(kLedgerHead), std::span(&head, 1));
}

std::expected<void, Error> clear_kept_ledger(const mongo::Database& db) {
  // With the head gone first, a delete that fails later leaves balances or hashes that no head
  // vouches for. The empty filter matches every document, while the collections and their indexes
  // stay.
  for (std::string_view collection : {kLedgerHead, kLedgerHashes, kLedger}) {
    if (auto gone = db.collection(collection).delete_many(mongo::Document()); !gone) {
      return query_failed(gone.error());
    }
  }
  return {};
}

std::expected<void, Error> add_kept_hashes(const mongo::Database& db,
                                           std::span<const std::string> hashes) {
  std::vector<mongo::Document> documents;
  documents.reserve(hashes.size());
  for (const std::string& hash : hashes) documents.push_back(text_is("hash", hash));
  // These are inserts and not upserts, so a hash that is there already fails with kQuery where the
  // index on `hash` is unique. That is why the collection must be cleared first and each hash
  // passed once.
  if (auto added = db.collection(kLedgerHashes).insert_many(documents); !added) {
    return query_failed(added.error());
  }
  return {};
}

std::expected<void, Error> finish_kept_ledger(const mongo::Database& db,
                                              std::span<const KeptBalance> balances,
                                              const std::optional<KeptHead>& head) {
  std::vector<mongo::Document> documents;
  documents.reserve(balances.size());
  for (const KeptBalance& kept : balances) {
    mongo::Upsert upsert = balance_upsert(kept);
    documents.push_back(std::move(upsert.filter));
    // Appends {"balance": text} to {"_id": address} to make one whole document, so balance_upsert
    // alone decides the stored form for both the rebuild and keep_block.
    bson_concat(documents.back().get(), upsert.fields.get());
  }
  if (auto added = db.collection(kLedger).insert_many(documents); !added) {
    return query_failed(added.error());
  }
  // Without a head the balances are still written, but after clear_kept_ledger the next
  // kept_ledger_head answers std::nullopt.
  if (!head) return {};
  const mongo::Upsert written{with_id(kHeadId), head_fields(*head)};
  return upserted(db.collection(kLedgerHead), std::span(&written, 1));
}

}  // namespace store
