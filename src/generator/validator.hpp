#pragma once
// Taking a silent leader out of the validators: it is forgotten in the run's set of known
// validators, its document leaves "validators", it is recorded in "outnodes" (which keeps later
// announcements of it from registering it again), and the window is told it left. Blocks on the
// database (the node runs it on its database threads) while its caller holds SyncState.

#include <optional>
#include <set>
#include <string>

#include "platform/mongo/client.hpp"
#include "src/events/event_sink.hpp"
#include "src/records/value_forms.hpp"

namespace generator {

// Nothing happens without a peer. Otherwise: the peer leaves `announced_peers`; one document
// {"peerid": <peer>} is deleted from "validators"; {"peerid": <peer>} is inserted into "outnodes"
// whatever the delete did; status "<peer> left" is emitted when the delete succeeded (also when
// it matched nothing). Never fails.
void remove_validator(const std::optional<records::PeerId>& peer,
                      std::set<std::string>& announced_peers, const mongo::Database& db,
                      events::EventSink& sink);

}  // namespace generator
