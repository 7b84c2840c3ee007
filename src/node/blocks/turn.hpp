#pragma once
// Telling the window whose turn it is. Both change the loop's "turn" cell, on the loop's strand
// (see src/node/loop/cells.hpp), and emit in a fixed order: `patience`, `turn`, `status`.

#include <cstdint>
#include <optional>

#include "src/base/event_sink.hpp"
#include "src/node/loop/cells.hpp"

namespace node {

// Sets the turn flag (the patience count stays) and emits patience "0", turn "true", status
// "Is Your turn!".
void emit_turn_on(TurnState& turn, base::EventSink& sink);

// Clears the turn flag, stores `patience`, and emits patience (the count, or "Waiting for first
// turn" without one), turn "false", status "Not Your turn!".
void emit_turn_off(TurnState& turn, std::optional<std::uint64_t> patience, base::EventSink& sink);

}  // namespace node
