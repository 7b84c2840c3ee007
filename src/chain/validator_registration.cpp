#include "src/chain/validator_registration.hpp"

#include "src/base/write_log.hpp"
#include "src/store/collections.hpp"
#include "src/store/documents.hpp"

namespace tools::syncer {
namespace {

bool holds_peer(const mongo::Database& db, std::string_view collection,
                const mongo::Document& filter) {
  auto found = db.collection(collection).find_one(filter);
  return found && found->has_value();
}

}  // namespace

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
                                                    events::EventSink& sink,
                                                    const records::VSync& announcement) {
  if (!waiting_allowed(announcement)) {
    logging::write_log("Validator " + announcement.peerid.to_text() + " refused: waiting " +
                       std::to_string(*announcement.waiting) + " is below 0");
    return {};
  }
  const records::Validator validator = validator_of(announcement);
  mongo::Document filter;
  filter.append_utf8("peerid", validator.peerid.to_text());
  // Both lookups run before anything is decided.
  const bool known_validator = holds_peer(db, store::kValidators, filter);
  const bool departed = holds_peer(db, store::kOutnodes, filter);
  if (known_validator || departed) return {};
  if (!db.collection(store::kValidators).insert_one(store::validator_to_document(validator))) {
    return std::unexpected(std::string{kInsertValidatorFailed});
  }
  sink.emit_text("status", validator.peerid.to_text() + " joined");
  return {};
}

}  // namespace tools::syncer
