/*
 * Adds a validator to the collection unless its peer id is already stored, and tells by true or
 * false whether it did.
 */
#include "src/node/validator_store.hpp"

#include "src/store/collections.hpp"
#include "src/store/documents.hpp"

namespace events {

std::expected<bool, mongo::Error> insert_validator_once(const mongo::Database& db,
                                                        const records::Validator& validator) {
  auto validators = db.collection(store::kValidators);
  // Matches on the peer id alone: a stored record whose other fields differ is left as it is and
  // gives false.
  mongo::Document same_peer;
  same_peer.append_utf8("peerid", validator.peerid.to_text());
  auto stored = validators.count_documents(same_peer);
  if (!stored) {
    return std::unexpected(stored.error());
  }
  if (*stored > 0) {
    return false;
  }
  if (auto inserted = validators.insert_one(store::validator_to_document(validator)); !inserted) {
    return std::unexpected(inserted.error());
  }
  return true;
}

}  // namespace events
