#include "src/chain/waiting.hpp"

#include "src/store/collections.hpp"

namespace tools::waiting {

std::expected<void, std::string> update_waiting(const mongo::Database& db,
                                                const records::PeerId& peer, std::int64_t waiting) {
  mongo::Document filter;
  filter.append_utf8("peerid", peer.to_text());
  mongo::Document fields;
  fields.append_int64("waiting", waiting);
  if (!db.collection(store::kValidators).update_one(filter, fields)) {
    return std::unexpected(std::string{kUpdateFailed});
  }
  return {};
}

}  // namespace tools::waiting
