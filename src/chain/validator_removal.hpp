#pragma once
// A validator's departure: its document leaves "validators", it is recorded in "outnodes" (which
// keeps later announcements of it from registering it again), and the window is told it left.
// Two roads take it: a silent leader the node removes (remove_validator), and a peer an Outnode
// message says has left (apply_announced_departure). Blocks on the database (the node runs it
// through its offload).

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/base/event_sink.hpp"
#include "src/records/value_forms.hpp"

namespace chain {

// The start of the error text of a failed delete; the database's own text follows.
inline constexpr std::string_view kDeleteValidatorFailed =
    "Error while deleting validator-(generator/validator): ";

// Nothing happens without a peer. Otherwise: the peer leaves `announced_peers`; one document
// {"peerid": <peer>} is deleted from "validators"; {"peerid": <peer>} is inserted into
// "outnodes" (the insert's own outcome is not looked at); status "<peer> left" is emitted (also
// when the delete matched nothing). A failed delete is returned as kDeleteValidatorFailed and
// the database's text, with nothing recorded or emitted: the peer would otherwise stay in
// "validators", a candidate of every later leader choice, while the node reported it gone.
std::expected<void, std::string> remove_validator(const std::optional<records::PeerId>& peer,
                                                  std::set<std::string>& announced_peers,
                                                  const mongo::Database& db, base::EventSink& sink);

// Logs "outnode: <peer>", then the departure as remove_validator records it: status "<peer> left"
// is emitted and "Inserted <peer> to outnodes collection" logged, or "Failed to insert <peer> to
// outnodes collection" when the insert into "outnodes" failed. A failed delete ends it quietly,
// with nothing recorded, emitted or logged after the first line.
void apply_announced_departure(const mongo::Database& db, base::EventSink& sink,
                               const records::PeerId& peer);

}  // namespace chain
