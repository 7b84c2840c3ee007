#pragma once
// Transactions for a devnet that no wallet uses, so that its nodes have pending transactions and
// their leaders make blocks (`make run`'s network, `devnet --traffic MS`): every period, two
// transactions of 0.5 from a wallet of the traffic's own (a new phrase at every start) to
// itself, published by the first running relay as a submitted transaction is.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tools/devnet/devnet.hpp"

namespace devnet {

class Traffic {
 public:
  // `network` must outlive the traffic.
  Traffic(Devnet& network, std::chrono::milliseconds period);
  ~Traffic();  // stops, waiting for the transaction under way
  Traffic(const Traffic&) = delete;
  Traffic& operator=(const Traffic&) = delete;

 private:
  void run(Devnet& network, std::chrono::milliseconds period);

  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace devnet
