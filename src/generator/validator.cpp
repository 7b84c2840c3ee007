#include "src/generator/validator.hpp"

#include "src/store/collections.hpp"

namespace generator {

void remove_validator(const std::optional<records::PeerId>& peer,
                      std::set<std::string>& announced_peers, const mongo::Database& db,
                      events::EventSink& sink) {
  if (!peer) return;
  const std::string text = peer->to_text();
  announced_peers.erase(text);
  mongo::Document filter;
  filter.append_utf8("peerid", text);
  const bool deleted = db.collection(store::kValidators).delete_one(filter).has_value();
  // The departure is recorded whatever the delete did; its own outcome is not looked at.
  (void)db.collection(store::kOutnodes).insert_one(filter);
  if (deleted) sink.emit_text("status", text + " left");
}

}  // namespace generator
