/*
 * Turns a peer's announcement into a stored validator. The waiting value is judged first, before
 * the database is touched; then two lookups decide whether the peer is new, and only a completed
 * insert leads to the "joined" status. Refused and already known peers return success, so callers
 * cannot tell them from a new one by the result.
 */
#include "src/chain/validator_registration.hpp"

#include "src/base/write_log.hpp"
#include "src/store/validators.hpp"

namespace chain {
records::Validator validator_of(const records::VSync& announcement) {
  records::Validator validator;
  validator.peerid = announcement.peerid;
  validator.wallet = announcement.wallet;
  validator.waiting = announcement.waiting.value_or(0);
  validator.ip = announcement.ip;
  validator.join_date = announcement.join_date;
  return validator;
}

bool waiting_allowed(const records::VSync& announcement) {
  return announcement.waiting.value_or(0) >= 0;
}

std::expected<void, std::string> register_validator(const mongo::Database& db,
                                                    base::EventSink& sink,
                                                    const records::VSync& announcement) {
  if (!waiting_allowed(announcement)) {
    // `waiting` holds a number here, because waiting_allowed turns down only a stated value below
    // 0.
    base::write_log("Validator " + announcement.peerid.to_text() + " refused: waiting " +
                    std::to_string(*announcement.waiting) + " is below 0");
    return {};
  }
  const records::Validator validator = validator_of(announcement);
  // Both lookups run before anything is decided; one that fails counts as not holding the peer.
  const bool known_validator = store::holds_validator(db, validator.peerid).value_or(false);
  const bool departed = store::holds_outnode(db, validator.peerid).value_or(false);
  if (known_validator || departed) return {};
  if (!store::insert_validator(db, validator)) {
    return std::unexpected(std::string{kInsertValidatorFailed});
  }
  // Emitted after the insert, so the window never hears of a validator that was not stored.
  sink.emit_text("status", validator.peerid.to_text() + " joined");
  return {};
}

}  // namespace chain
