#pragma once
// Validator registration: the validator a SyncMessage announces joins "validators" unless the
// node knows its peer already, as a validator ("validators") or as one that left ("outnodes").
// Blocks on the database (the node runs it through its offload); safe from any thread, but
// nothing serialises two registrations of one peer that run at the same time.

#include <expected>
#include <string>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/base/event_sink.hpp"
#include "src/records/messages.hpp"
#include "src/records/network.hpp"

namespace chain {

inline constexpr std::string_view kInsertValidatorFailed =
    "Error while inserting new validator-(relay/tools/syncer 48)";

// The stored form of an announcement: its fields as they are, `waiting` 0 when it has none.
records::Validator validator_of(const records::VSync& announcement);

// Whether the announcement's `waiting` is one a validator can have: none (a node announces
// itself so), or the number of a block it made, never below 0. Leader choice takes the lowest
// counter first, so a counter below every honest one would put its peer first in every turn.
bool waiting_allowed(const records::VSync& announcement);

// An announcement whose waiting is not allowed is refused with the log line "Validator <peer id>
// refused: waiting <n> is below 0" and changes nothing (it is the announcer's fault, not the
// node's). Otherwise looks the peer up in "validators", then in "outnodes" (a failed lookup
// counts as not found); when neither holds it, inserts it and emits status "<peer id> joined".
// Fails only when the insert fails, emitting nothing.
std::expected<void, std::string> register_validator(const mongo::Database& db,
                                                    base::EventSink& sink,
                                                    const records::VSync& announcement);

}  // namespace chain
