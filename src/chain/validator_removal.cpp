/*
 * Records that a validator has left and tells the window. Both public functions go through depart,
 * which gives three outcomes: an error when the delete failed, or true or false for the insert
 * into "outnodes". One function passes the error to its caller and ignores the flag; the other
 * returns nothing and puts the flag in the log.
 */
#include "src/chain/validator_removal.hpp"

#include "src/base/write_log.hpp"
#include "src/store/validators.hpp"

namespace chain {
namespace {

// The departure both roads share: the store's record of it, then "<peer> left" once the delete
// has worked; the store's answer as it stands.
std::expected<bool, mongo::Error> depart(const mongo::Database& db, base::EventSink& sink,
                                         const records::PeerId& peer) {
  auto recorded = store::record_departure(db, peer);
  // Tests for the absence of an error, not the flag inside, so a failed insert still announces the
  // departure.
  if (recorded) sink.emit_text("status", peer.to_text() + " left");
  return recorded;
}

}  // namespace

std::expected<void, std::string> remove_validator(const std::optional<records::PeerId>& peer,
                                                  std::set<std::string>& announced_peers,
                                                  const mongo::Database& db,
                                                  base::EventSink& sink) {
  if (!peer) return {};
  // Done before the database is asked, so the peer stays forgotten even if the delete fails.
  announced_peers.erase(peer->to_text());
  if (auto departed = depart(db, sink, *peer); !departed) {
    return std::unexpected(std::string(kDeleteValidatorFailed) + departed.error().text);
  }
  return {};
}

void apply_announced_departure(const mongo::Database& db, base::EventSink& sink,
                               const records::PeerId& peer) {
  const std::string text = peer.to_text();
  base::write_log("outnode: " + text);
  if (auto recorded = depart(db, sink, peer)) {
    base::write_log((*recorded ? "Inserted " : "Failed to insert ") + text +
                    " to outnodes collection");
  }
}

}  // namespace chain
