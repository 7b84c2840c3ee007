#include "src/chain/validator_removal.hpp"

#include "src/store/validators.hpp"

namespace chain {

std::expected<void, std::string> remove_validator(const std::optional<records::PeerId>& peer,
                                                  std::set<std::string>& announced_peers,
                                                  const mongo::Database& db,
                                                  base::EventSink& sink) {
  if (!peer) return {};
  const std::string text = peer->to_text();
  announced_peers.erase(text);
  if (auto departed = store::record_departure(db, *peer); !departed) {
    return std::unexpected(std::string(kDeleteValidatorFailed) + departed.error().text);
  }
  sink.emit_text("status", text + " left");
  return {};
}

}  // namespace chain
