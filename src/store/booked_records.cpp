/*
 * Names the block fields that a pass over the chain asks for, and turns the records read from them
 * back into ordinary blocks, so that code taking a records::Block can use them.
 */
#include "src/store/booked_records.hpp"

#include <string_view>
#include <utility>

namespace store {

mongo::Document booked_fields() {
  mongo::Document fields;
  for (std::string_view payout : {"reward", "relay_fee", "validator_fee"}) {
    const std::string path = "body.coinbase.data." + std::string(payout);
    fields.append_int32(path + ".hash", 1);
    fields.append_int32(path + ".data", 1);
  }
  fields.append_int32("body.transactions.hash", 1);
  fields.append_int32("body.transactions.data", 1);
  return fields;
}

records::Block booked_block(BookedBlock booked) {
  records::Block block;
  // Moves instead of copying: `booked` was taken by value, so its contents can be given up.
  const auto take = [](BookedTransaction& from, records::Transaction& to) {
    to.hash = std::move(from.hash);
    to.data = std::move(from.data);
  };
  BookedPayouts& payouts = booked.body.coinbase.data;
  take(payouts.reward, block.body.coinbase.data.reward);
  take(payouts.relay_fee, block.body.coinbase.data.relay_fee);
  take(payouts.validator_fee, block.body.coinbase.data.validator_fee);
  // Sized first, so that each transaction lands at its own index and keeps its stored order.
  block.body.transactions.resize(booked.body.transactions.size());
  for (std::size_t i = 0; i < booked.body.transactions.size(); ++i) {
    take(booked.body.transactions[i], block.body.transactions[i]);
  }
  return block;
}

}  // namespace store
