// Readers of decoded documents: the road of every query that hands its results over as generic
// documents (the newest block of newest_block, the pages of latest blocks, and every read of
// relays, validators and persons). Each reader consumes the value it is given and returns the
// record or the refusal; see record_reader.hpp for the rules and read_error.hpp for the messages.
// Stateless and thread-safe.
#pragma once

#include <expected>

#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/decoded.hpp"
#include "src/store/read_error.hpp"

namespace store {

std::expected<records::Block, ReadError> read_block_document(Value value);
std::expected<records::Header, ReadError> read_header_document(Value value);
std::expected<records::Body, ReadError> read_body_document(Value value);
std::expected<records::Sign, ReadError> read_sign_document(Value value);
std::expected<records::Coinbase, ReadError> read_coinbase_document(Value value);
std::expected<records::CoinbaseData, ReadError> read_coinbase_data_document(Value value);
std::expected<records::Transaction, ReadError> read_transaction_document(Value value);
std::expected<records::TrxData, ReadError> read_trx_data_document(Value value);
// A Relay whose `peerid` key is missing or Null has no peer id.
std::expected<records::Relay, ReadError> read_relay_document(Value value);
std::expected<records::Validator, ReadError> read_validator_document(Value value);
std::expected<records::Person, ReadError> read_person_document(Value value);

}  // namespace store
