/*
 * Reads records out of stored bytes through one shared template. The functions that take bytes
 * have raw_document check the outer frame and then pass on the element it gives, while the others
 * start from an element already positioned. Both ways end in read_raw, which picks the layout by
 * the record type.
 */
#include "src/store/raw_readers.hpp"

#include "src/store/record_layouts.hpp"

namespace store {
namespace {

// read_whole_record owns the list of pending wallet addresses and passes its pointer to the
// lambda, which returns a copy of the element bound to that list. The copy must not outlive the
// read, as the list ends with it. The list is settled before the read's own result is looked at,
// so a failed checksum wins over another refusal.
template <class Record>
std::expected<Record, ReadError> read_raw(const RawElement& element) {
  return read_whole_record<Layout<Record>>(
      [&](records::PendingAddresses* pending) { return element.holding_addresses_in(pending); });
}

}  // namespace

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

// A field that the layout of BookedBlock does not mark as optional has to be in the projection, or
// the read ends with that field missing.
std::expected<BookedBlock, ReadError> read_booked_block_bytes(
    std::span<const std::uint8_t> document) {
  auto element = raw_document(document);
  if (!element) {
    return std::unexpected(element.error());
  }
  return read_raw<BookedBlock>(*element);
}

std::expected<records::Block, ReadError> read_block_element(const RawElement& element) {
  return read_raw<records::Block>(element);
}
std::expected<records::Header, ReadError> read_header_element(const RawElement& element) {
  return read_raw<records::Header>(element);
}
std::expected<records::Body, ReadError> read_body_element(const RawElement& element) {
  return read_raw<records::Body>(element);
}
std::expected<records::Coinbase, ReadError> read_coinbase_element(const RawElement& element) {
  return read_raw<records::Coinbase>(element);
}
std::expected<records::CoinbaseData, ReadError> read_coinbase_data_element(
    const RawElement& element) {
  return read_raw<records::CoinbaseData>(element);
}
std::expected<records::Transaction, ReadError> read_transaction_element(const RawElement& element) {
  return read_raw<records::Transaction>(element);
}
std::expected<records::TrxData, ReadError> read_trx_data_element(const RawElement& element) {
  return read_raw<records::TrxData>(element);
}
std::expected<records::Sign, ReadError> read_sign_element(const RawElement& element) {
  return read_raw<records::Sign>(element);
}

}  // namespace store
