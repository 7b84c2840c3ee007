#pragma once
// Transactions for a devnet that no wallet uses, so that its nodes have pending transactions and
// their leaders make blocks (`make run`'s network, `devnet --traffic MS`): every period, two
// transfers of 0.5 from a wallet of the traffic's own (a new phrase at every start) back to
// itself, published by the first running relay as a submitted transaction is.
//
// The wallet spends only what the chain paid it (funded_wallets.hpp): the devnet's relays start
// from a first block that the traffic's wallet made, whose reward (50) is the traffic's. A
// transfer to itself (fee 0.001) costs the wallet its fee alone once a block holds it, so the
// reward pays for 50,000 of them; while the wallet cannot pay, the traffic sends nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "src/records/block.hpp"
#include "tools/devnet/devnet.hpp"

namespace devnet {

// The traffic's wallet and the first block of a chain, made and signed by that wallet, which
// pays it the block's reward.
struct TrafficWallet {
  std::string phrase;
  records::Block first_block;
};
TrafficWallet make_traffic_wallet();

class Traffic {
 public:
  // `network` must outlive the traffic; its relays' chains start with the first block of the
  // wallet of `phrase` (make_traffic_wallet).
  Traffic(Devnet& network, std::string phrase, std::chrono::milliseconds period);
  ~Traffic();  // stops, waiting for the transaction under way
  Traffic(const Traffic&) = delete;
  Traffic& operator=(const Traffic&) = delete;

 private:
  void run(Devnet& network, const std::string& phrase, std::chrono::milliseconds period);

  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace devnet
