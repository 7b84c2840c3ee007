#include "src/store/document_readers.hpp"

#include "src/store/record_specs.hpp"

namespace store {
namespace {

template <class Spec>
std::expected<typename Spec::Record, ReadError> read_decoded(Value value) {
  DecodedElement element(value);
  return read_record<Spec>(element);
}

}  // namespace

std::expected<records::Block, ReadError> read_block_document(Value value) {
  return read_decoded<BlockSpec>(std::move(value));
}
std::expected<records::Header, ReadError> read_header_document(Value value) {
  return read_decoded<HeaderSpec>(std::move(value));
}
std::expected<records::Body, ReadError> read_body_document(Value value) {
  return read_decoded<BodySpec>(std::move(value));
}
std::expected<records::Sign, ReadError> read_sign_document(Value value) {
  return read_decoded<SignSpec>(std::move(value));
}
std::expected<records::Coinbase, ReadError> read_coinbase_document(Value value) {
  return read_decoded<CoinbaseSpec>(std::move(value));
}
std::expected<records::CoinbaseData, ReadError> read_coinbase_data_document(Value value) {
  return read_decoded<CoinbaseDataSpec>(std::move(value));
}
std::expected<records::Transaction, ReadError> read_transaction_document(Value value) {
  return read_decoded<TransactionSpec>(std::move(value));
}
std::expected<records::TrxData, ReadError> read_trx_data_document(Value value) {
  return read_decoded<TrxDataSpec>(std::move(value));
}
std::expected<records::Relay, ReadError> read_relay_document(Value value) {
  return read_decoded<RelaySpec>(std::move(value));
}
std::expected<records::Validator, ReadError> read_validator_document(Value value) {
  return read_decoded<ValidatorSpec>(std::move(value));
}
std::expected<records::Person, ReadError> read_person_document(Value value) {
  return read_decoded<PersonSpec>(std::move(value));
}

}  // namespace store
