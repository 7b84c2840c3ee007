#include "src/store/raw_readers.hpp"

#include "src/store/record_specs.hpp"

namespace store {

std::expected<records::Block, ReadError> read_block_bytes(std::span<const std::uint8_t> document) {
  auto element = raw_document(document);
  if (!element) {
    return std::unexpected(element.error());
  }
  return read_block_element(*element);
}

std::expected<records::Transaction, ReadError> read_transaction_bytes(
    std::span<const std::uint8_t> document) {
  auto element = raw_document(document);
  if (!element) {
    return std::unexpected(element.error());
  }
  return read_transaction_element(*element);
}

std::expected<records::Block, ReadError> read_block_element(const RawElement& element) {
  RawElement reading = element;
  return read_record<BlockSpec>(reading);
}
std::expected<records::Header, ReadError> read_header_element(const RawElement& element) {
  RawElement reading = element;
  return read_record<HeaderSpec>(reading);
}
std::expected<records::Body, ReadError> read_body_element(const RawElement& element) {
  RawElement reading = element;
  return read_record<BodySpec>(reading);
}
std::expected<records::Coinbase, ReadError> read_coinbase_element(const RawElement& element) {
  RawElement reading = element;
  return read_record<CoinbaseSpec>(reading);
}
std::expected<records::CoinbaseData, ReadError> read_coinbase_data_element(
    const RawElement& element) {
  RawElement reading = element;
  return read_record<CoinbaseDataSpec>(reading);
}
std::expected<records::Transaction, ReadError> read_transaction_element(const RawElement& element) {
  RawElement reading = element;
  return read_record<TransactionSpec>(reading);
}
std::expected<records::TrxData, ReadError> read_trx_data_element(const RawElement& element) {
  RawElement reading = element;
  return read_record<TrxDataSpec>(reading);
}
std::expected<records::Sign, ReadError> read_sign_element(const RawElement& element) {
  RawElement reading = element;
  return read_record<SignSpec>(reading);
}

}  // namespace store
