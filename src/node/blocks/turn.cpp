/*
 * Each function changes the loop's turn cell before its first emit, so the cell already holds the
 * new state when the window hears of it.
 */
#include "src/node/blocks/turn.hpp"

#include <string>

namespace node {

void emit_turn_on(TurnState& turn, base::EventSink& sink) {
  turn.turn = true;
  sink.emit_text("patience", "0");
  sink.emit_text("turn", "true");
  sink.emit_text("status", "Is Your turn!");
}

void emit_turn_off(TurnState& turn, std::optional<std::uint64_t> patience, base::EventSink& sink) {
  turn.turn = false;
  turn.patience = patience;
  sink.emit_text("patience", patience ? std::to_string(*patience) : "Waiting for first turn");
  sink.emit_text("turn", "false");
  sink.emit_text("status", "Not Your turn!");
}

}  // namespace node
