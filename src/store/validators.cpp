/*
 * Turns questions about validators and departed peers into MongoDB calls on two collections,
 * keeping no state between calls. Reads of whole records decode each document and pass it to the
 * validator reader, while lookups, updates and deletes by peer share one filter and so agree on
 * what matches. Record reads and the minimum report an Error, and the remaining operations hand
 * back the client's mongo::Error unchanged. A departure is two separate writes in a fixed order.
 */
#include "src/store/validators.hpp"

#include <bson/bson.h>

#include "src/store/collections.hpp"
#include "src/store/decoded.hpp"
#include "src/store/decoded_queries.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/documents.hpp"

namespace store {
namespace {

// The peer is compared by its text form, so a match needs the same spelling in the stored
// document.
mongo::Document peer_filter(const records::PeerId& peer) {
  return text_is("peerid", peer.to_text());
}

std::expected<bool, mongo::Error> holds_peer(const mongo::Database& db, std::string_view collection,
                                             const records::PeerId& peer) {
  auto found = db.collection(collection).find_one(peer_filter(peer));
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  return found->has_value();
}

}  // namespace

std::expected<std::vector<records::Validator>, Error> find_validators(const mongo::Database& db) {
  return find_all<records::Validator>(db, kValidators, mongo::Document(), &read_validator_document);
}

std::expected<std::vector<records::Validator>, Error> validators_with_peer(
    const mongo::Database& db, const records::PeerId& peer) {
  return find_all<records::Validator>(db, kValidators, peer_filter(peer), &read_validator_document);
}

// Reads all matching validators before taking the first, so an unreadable later match fails the
// lookup even when the first is good.
std::expected<std::optional<records::WalletAddress>, Error> registered_wallet(
    const mongo::Database& db, const records::PeerId& peer) {
  auto found = validators_with_peer(db, peer);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::nullopt;
  return found->front().wallet;
}

std::vector<mongo::Document> smallest_waiting_pipeline() {
  std::vector<mongo::Document> pipeline(4);
  // Null sorts before numbers, so without this stage a validator lacking a counter would come
  // first. With counters 7, null and 3, the stages leave 7 and 3, then 3, 7, then 3, and answer
  // {minWaiting: 3}.
  pipeline[0].append_document(
      "$match", mongo::Document().append_document("waiting", mongo::Document().append_null("$ne")));
  pipeline[1].append_document("$sort", mongo::Document().append_int32("waiting", 1));
  pipeline[2].append_int32("$limit", 1);
  mongo::Document group;
  // A null `_id` puts all input in one group; with no input, $group yields no document, which
  // smallest_waiting handles apart.
  group.append_null("_id").append_document("minWaiting",
                                           mongo::Document().append_utf8("$min", "$waiting"));
  pipeline[3].append_document("$group", group);
  return pipeline;
}

std::expected<SmallestWaiting, Error> smallest_waiting(const mongo::Database& db) {
  auto cursor = db.collection(kValidators).aggregate(smallest_waiting_pipeline());
  if (!cursor) {
    return std::unexpected(Error{ErrorKind::kQuery, std::move(cursor.error().text)});
  }
  auto first = cursor->next();
  if (!first) {
    return std::unexpected(Error{ErrorKind::kCursor, std::move(first.error().text)});
  }
  if (!*first) {
    // No validator has a counter: that is no minimum, and unreadable when validators are stored.
    auto any = db.collection(kValidators).find_one(mongo::Document());
    if (!any) {
      return std::unexpected(Error{ErrorKind::kQuery, std::move(any.error().text)});
    }
    // The second read decides the flag: a stored validator means counters are missing, an empty
    // collection means there is simply no minimum.
    return SmallestWaiting{std::nullopt, any->has_value()};
  }
  bson_iter_t iter;
  // The type is checked strictly: a minimum stored as Int32 5 is reported as unreadable, not
  // widened.
  if (bson_iter_init_find(&iter, (*first)->get(), "minWaiting") && BSON_ITER_HOLDS_INT64(&iter)) {
    return SmallestWaiting{bson_iter_int64(&iter), false};
  }
  return SmallestWaiting{std::nullopt, true};
}

std::expected<ValidatorsRead, Error> validators_waiting(const mongo::Database& db,
                                                        std::int64_t waiting) {
  mongo::Document filter;
  // MongoDB compares numbers across types, so this Int64 also matches an equal counter stored as
  // Int32.
  filter.append_int64("waiting", waiting);
  auto cursor = db.collection(kValidators).find(filter);
  if (!cursor) {
    return std::unexpected(Error{ErrorKind::kQuery, std::move(cursor.error().text)});
  }
  ValidatorsRead found;
  while (true) {
    auto next = cursor->next();
    if (!next || !*next) break;
    auto value = decode_document((*next)->bytes());
    // Decoding failures and reader refusals become one type here, so both end up in `refusals` and
    // the loop goes on.
    auto validator = value ? read_validator_document(std::move(*value))
                           : std::expected<records::Validator, ReadError>(
                                 std::unexpected(std::move(value.error())));
    if (validator) {
      found.read.push_back(std::move(*validator));
    } else {
      found.refusals.push_back(std::move(validator.error()));
    }
  }
  return found;
}

std::expected<bool, mongo::Error> holds_validator(const mongo::Database& db,
                                                  const records::PeerId& peer) {
  return holds_peer(db, kValidators, peer);
}

std::expected<bool, mongo::Error> holds_outnode(const mongo::Database& db,
                                                const records::PeerId& peer) {
  return holds_peer(db, kOutnodes, peer);
}

std::expected<void, mongo::Error> insert_validator(const mongo::Database& db,
                                                   const records::Validator& validator) {
  return db.collection(kValidators).insert_one(validator_to_document(validator));
}

std::expected<void, mongo::Error> insert_outnode(const mongo::Database& db,
                                                 const records::PeerId& peer) {
  return db.collection(kOutnodes).insert_one(outnode_to_document(peer));
}

std::expected<void, mongo::Error> set_validator_waiting(const mongo::Database& db,
                                                        const records::PeerId& peer,
                                                        std::int64_t waiting) {
  mongo::Document fields;
  fields.append_int64("waiting", waiting);
  auto updated = db.collection(kValidators).update_one(peer_filter(peer), fields);
  if (!updated) {
    return std::unexpected(std::move(updated.error()));
  }
  // Only failure is passed on; what the update answered is dropped, so callers cannot tell whether
  // a validator matched.
  return {};
}

std::expected<bool, mongo::Error> record_departure(const mongo::Database& db,
                                                   const records::PeerId& peer) {
  if (auto deleted = db.collection(kValidators).delete_one(peer_filter(peer)); !deleted) {
    return std::unexpected(std::move(deleted.error()));
  }
  // The delete has already taken effect here, so a failed insert is answered as false rather than
  // as an error, and its message is dropped.
  return insert_outnode(db, peer).has_value();
}

}  // namespace store
