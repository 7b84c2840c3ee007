#pragma once
// The messages of the mempool and balance channels.

#include <string>

#include "src/records/transaction.hpp"
#include "src/records/value_forms.hpp"

namespace node {

// Keeps the mempool map in step: exactly "add" inserts by the transaction's hash, every other
// action (in practice "remove") removes. Only an "add" with `trigger` set may lead the mempool
// task to ask for a block.
struct MempoolUpdate {
  records::Transaction transaction;
  std::string action;
  bool trigger = false;
};

// A credit or debit of the own wallet: exactly "minus" subtracts, every other operation ("plus",
// "add") adds. Senders rescale `amount` to 12 places.
struct BalanceUpdate {
  std::string operation;
  records::Amount amount;
};

}  // namespace node
