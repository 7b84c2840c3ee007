/*
 * Writes the chain records as compact JSON, hashes such texts and reads records back, through
 * generic helpers shared by the record types. The hash functions use the same writer as the
 * encoders, so transaction_hash(data) equals the SHA-256 of what encode_trx_data appends to an
 * empty string, the text that check_transaction hashes.
 */
#include "src/records/chain_json.hpp"

#include "platform/crypto/sha.hpp"
#include "src/records/record_shapes.hpp"

namespace records {
namespace {

// Adds to the end of `out`, so a caller that wants one record alone passes an empty string.
template <typename T>
void append(std::string& out, const T& value) {
  write_with_addresses(out, value);
}

template <typename T>
std::string hash_of(const T& value) {
  std::string text;
  // Only a starting capacity: a body with many transactions grows the string past 512 bytes.
  text.reserve(512);
  append(text, value);
  return crypto::sha256_hex(std::string_view(text));
}

}  // namespace

void encode_trx_data(std::string& out, const TrxData& data) {
  append(out, data);
}
void encode_transaction(std::string& out, const Transaction& transaction) {
  append(out, transaction);
}
void encode_header(std::string& out, const Header& header) {
  append(out, header);
}
void encode_body(std::string& out, const Body& body) {
  append(out, body);
}
void encode_block(std::string& out, const Block& block) {
  append(out, block);
}
void encode_blocks(std::string& out, const std::vector<Block>& blocks) {
  append(out, blocks);
}
void encode_transactions(std::string& out, const std::vector<Transaction>& transactions) {
  append(out, transactions);
}

std::string transaction_hash(const TrxData& data) {
  return hash_of(data);
}
std::string coinbase_hash(const CoinbaseData& data) {
  return hash_of(data);
}
std::string block_hash(const Body& body) {
  return hash_of(body);
}

Result<Block> decode_block(std::string_view json) {
  return read_whole_with_addresses<Block>(json);
}
Result<Transaction> decode_transaction(std::string_view json) {
  return read_whole_with_addresses<Transaction>(json);
}

std::size_t identify_header_field(std::string_view key) {
  return field_index<Header>(key);
}
std::size_t identify_coinbase_data_field(std::string_view key) {
  return field_index<CoinbaseData>(key);
}
std::size_t identify_trx_data_field(std::string_view key) {
  return field_index<TrxData>(key);
}

}  // namespace records
