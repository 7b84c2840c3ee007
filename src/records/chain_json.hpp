// The compact JSON texts of the chain records and the hashes computed over them.
//
// Every encoder appends the record's object form (keys in declaration order, no whitespace) to
// `out` and cannot fail. Equal records give equal bytes, and a text these encoders wrote reads
// back (see read_chain_record) to a record that writes the same bytes again. Other accepted
// forms of a text (keys reordered, whitespace, extra keys, other escapes, a "0x" or upper-case
// signature, an amount with "+", leading zeros or "_", another SS58 version) write back in the
// canonical form, so they hash differently from the received bytes.
//
// Hashes are SHA-256 as 64 lowercase hexadecimal characters over these texts: a transaction's
// over its TrxData, a coinbase's over its CoinbaseData, a block's over its Body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/records/block.hpp"
#include "src/records/errors.hpp"
#include "src/records/transaction.hpp"

namespace records {

void encode_trx_data(std::string& out, const TrxData& data);
void encode_transaction(std::string& out, const Transaction& transaction);
void encode_header(std::string& out, const Header& header);
void encode_body(std::string& out, const Body& body);
void encode_block(std::string& out, const Block& block);
// A JSON array of the records in order ("[]" when empty): the reply of the latest blocks and
// the payload of the mempool event.
void encode_blocks(std::string& out, const std::vector<Block>& blocks);
void encode_transactions(std::string& out, const std::vector<Transaction>& transactions);

std::string transaction_hash(const TrxData& data);
std::string coinbase_hash(const CoinbaseData& data);
std::string block_hash(const Body& body);

// Whole-input readers of one chain record (object or array form, whitespace around it only),
// for peers' and stored texts. A refusal leaves nothing behind.
Result<Block> decode_block(std::string_view json);
Result<Transaction> decode_transaction(std::string_view json);

// The index of the field that a document key names, in declaration order; a key that names no
// field (case variants included) gives the field count (8, 5 and 5), which means "skip".
std::size_t identify_header_field(std::string_view key);
std::size_t identify_coinbase_data_field(std::string_view key);
std::size_t identify_trx_data_field(std::string_view key);

}  // namespace records
