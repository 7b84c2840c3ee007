// Readers of raw document bytes: the road of newest_block_raw, of the pass over the whole chain
// and of the load of pending transactions. Each element is decoded only when a reader reaches it,
// straight into the record; no decoded document is built. Unlike the decoded road, a stored
// document that repeats a field key (at any depth) is refused as a duplicate field, a skipped value
// is walked and can be refused as damaged, and the items of an array beyond a record's last field
// are never examined. See record_reader.hpp for the rules and read_error.hpp for the messages.
// Stateless and thread-safe; the bytes must outlive the call.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/booked_records.hpp"
#include "src/store/raw_element.hpp"
#include "src/store/read_error.hpp"

namespace store {

// Whole stored documents, as the database client returns their bytes.
std::expected<records::Block, ReadError> read_block_bytes(std::span<const std::uint8_t> document);
std::expected<records::Transaction, ReadError> read_transaction_bytes(
    std::span<const std::uint8_t> document);
// A block document as the projection booked_fields returns it.
std::expected<BookedBlock, ReadError> read_booked_block_bytes(
    std::span<const std::uint8_t> document);

// The element dispatch of each record, for an element at a record position.
std::expected<records::Block, ReadError> read_block_element(const RawElement& element);
std::expected<records::Header, ReadError> read_header_element(const RawElement& element);
std::expected<records::Body, ReadError> read_body_element(const RawElement& element);
std::expected<records::Coinbase, ReadError> read_coinbase_element(const RawElement& element);
std::expected<records::CoinbaseData, ReadError> read_coinbase_data_element(
    const RawElement& element);
std::expected<records::Transaction, ReadError> read_transaction_element(const RawElement& element);
std::expected<records::TrxData, ReadError> read_trx_data_element(const RawElement& element);
std::expected<records::Sign, ReadError> read_sign_element(const RawElement& element);

}  // namespace store
