/*
 * Looks the peer id up and inserts only on a miss; an error from either store call is returned
 * unchanged, and a failed lookup ends the call before any write.
 */
#include "src/node/requests/validator_store.hpp"

#include "src/store/validators.hpp"

namespace node {

std::expected<bool, mongo::Error> insert_validator_once(const mongo::Database& db,
                                                        const records::Validator& validator) {
  auto stored = store::holds_validator(db, validator.peerid);
  if (!stored) {
    return std::unexpected(stored.error());
  }
  if (*stored) {
    return false;
  }
  if (auto inserted = store::insert_validator(db, validator); !inserted) {
    return std::unexpected(inserted.error());
  }
  return true;
}

}  // namespace node
