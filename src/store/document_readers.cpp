/*
 * Turns decoded documents into records, with one plain function for each record type over a single
 * shared template. Each function moves its Value into read_decoded, which lets read_whole_record
 * fill the record by the type's Layout. Their signatures fit the Reader pointer of
 * decoded_queries.hpp, so they can be passed to find_all and read_one.
 */
#include "src/store/document_readers.hpp"

#include "src/store/record_layouts.hpp"

namespace store {
namespace {

// Owns the value for the length of the read: the lambda captures it by reference and each
// DecodedElement points into it, so neither may be used once this returns. `pending` comes from
// read_whole_record and is passed on to nested elements.
template <class Record>
std::expected<Record, ReadError> read_decoded(Value value) {
  return read_whole_record<Layout<Record>>(
      [&](records::PendingAddresses* pending) { return DecodedElement(value, pending); });
}

}  // namespace

std::expected<records::Block, ReadError> read_block_document(Value value) {
  return read_decoded<records::Block>(std::move(value));
}
std::expected<records::Header, ReadError> read_header_document(Value value) {
  return read_decoded<records::Header>(std::move(value));
}
std::expected<records::Body, ReadError> read_body_document(Value value) {
  return read_decoded<records::Body>(std::move(value));
}
std::expected<records::Sign, ReadError> read_sign_document(Value value) {
  return read_decoded<records::Sign>(std::move(value));
}
std::expected<records::Coinbase, ReadError> read_coinbase_document(Value value) {
  return read_decoded<records::Coinbase>(std::move(value));
}
std::expected<records::CoinbaseData, ReadError> read_coinbase_data_document(Value value) {
  return read_decoded<records::CoinbaseData>(std::move(value));
}
std::expected<records::Transaction, ReadError> read_transaction_document(Value value) {
  return read_decoded<records::Transaction>(std::move(value));
}
std::expected<records::TrxData, ReadError> read_trx_data_document(Value value) {
  return read_decoded<records::TrxData>(std::move(value));
}
std::expected<records::Relay, ReadError> read_relay_document(Value value) {
  return read_decoded<records::Relay>(std::move(value));
}
std::expected<records::Validator, ReadError> read_validator_document(Value value) {
  return read_decoded<records::Validator>(std::move(value));
}
std::expected<records::Person, ReadError> read_person_document(Value value) {
  return read_decoded<records::Person>(std::move(value));
}

}  // namespace store
