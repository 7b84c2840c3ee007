// What the ledger books of a stored block (src/chain/ledger.hpp), as records of their own: each
// coinbase payout's and each transaction's `hash` and `data`, under the keys and in the nesting of
// the block's document form. A pass over the chain asks the server for these fields alone (the
// projection booked_fields) and reads them with the rules of every other record
// (record_layouts.hpp); a block they come from is booked_block's Block.
// Stateless and thread-safe.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "platform/mongo/document.hpp"
#include "src/records/block.hpp"
#include "src/records/record_shapes.hpp"

namespace store {

struct BookedTransaction {
  std::string hash;
  records::TrxData data;
};

struct BookedPayouts {
  BookedTransaction reward;
  BookedTransaction relay_fee;
  BookedTransaction validator_fee;
};

struct BookedCoinbase {
  BookedPayouts data;
};

struct BookedBody {
  BookedCoinbase coinbase;
  std::vector<BookedTransaction> transactions;
};

struct BookedBlock {
  BookedBody body;
};

// {"body.coinbase.data.reward.hash": 1, ..., "body.transactions.data": 1}: the fields of a block
// document that BookedBlock holds, and its `_id`, by which a block they do not read is read
// whole.
mongo::Document booked_fields();

// A Block that holds what `booked` holds: the hash and data of each payout and transaction; every
// other field as a default Block has it. What the ledger's apply reads of a block.
records::Block booked_block(BookedBlock booked);

}  // namespace store

namespace records {

template <>
struct RecordShape<store::BookedTransaction> {
  static constexpr std::string_view kName = "Transaction";
  static constexpr auto kFields = std::make_tuple(field("hash", &store::BookedTransaction::hash),
                                                  field("data", &store::BookedTransaction::data));
};

template <>
struct RecordShape<store::BookedPayouts> {
  static constexpr std::string_view kName = "CoinbaseData";
  static constexpr auto kFields =
      std::make_tuple(field("reward", &store::BookedPayouts::reward),
                      field("relay_fee", &store::BookedPayouts::relay_fee),
                      field("validator_fee", &store::BookedPayouts::validator_fee));
};

template <>
struct RecordShape<store::BookedCoinbase> {
  static constexpr std::string_view kName = "Coinbase";
  static constexpr auto kFields = std::make_tuple(field("data", &store::BookedCoinbase::data));
};

template <>
struct RecordShape<store::BookedBody> {
  static constexpr std::string_view kName = "Body";
  static constexpr auto kFields =
      std::make_tuple(field("coinbase", &store::BookedBody::coinbase),
                      field("transactions", &store::BookedBody::transactions));
};

template <>
struct RecordShape<store::BookedBlock> {
  static constexpr std::string_view kName = "Block";
  static constexpr auto kFields = std::make_tuple(field("body", &store::BookedBlock::body));
};

}  // namespace records
