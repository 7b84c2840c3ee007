#include "src/chain/validator_removal.hpp"

#include "src/store/collections.hpp"

namespace generator {

std::expected<void, std::string> remove_validator(const std::optional<records::PeerId>& peer,
                                                  std::set<std::string>& announced_peers,
                                                  const mongo::Database& db,
                                                  events::EventSink& sink) {
  if (!peer) return {};
  const std::string text = peer->to_text();
  announced_peers.erase(text);
  mongo::Document filter;
  filter.append_utf8("peerid", text);
  if (auto deleted = db.collection(store::kValidators).delete_one(filter); !deleted) {
    return std::unexpected(std::string(kDeleteValidatorFailed) + deleted.error().text);
  }
  (void)db.collection(store::kOutnodes).insert_one(filter);
  sink.emit_text("status", text + " left");
  return {};
}

}  // namespace generator
