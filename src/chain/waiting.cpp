/*
 * Stores a validator's new waiting counter and turns a failed update into one fixed text, dropping
 * the database's own error.
 */
#include "src/chain/waiting.hpp"

#include "src/store/validators.hpp"

namespace chain {

std::expected<void, std::string> update_waiting(const mongo::Database& db,
                                                const records::PeerId& peer, std::int64_t waiting) {
  if (!store::set_validator_waiting(db, peer, waiting)) {
    return std::unexpected(std::string{kUpdateFailed});
  }
  return {};
}

}  // namespace chain
