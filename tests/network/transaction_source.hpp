#pragma once
// Submits signed transactions through a devnet's web service as the wallet's send form does;
// for the network scenarios and the network benchmark. Each comes from a wallet the source
// holds, and only when the devnet's chain funds it (devnet::FundedWallets): the scenarios hold
// the nodes' wallets, which the blocks they make pay.

#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "tools/devnet/devnet.hpp"
#include "tools/devnet/funded_wallets.hpp"

namespace network_testing {

// send and funded may be called from several threads at once: the wallets are booked under a
// lock, the submissions go out in parallel (so several senders can offer more than one
// submission's round trip allows). hold and sent: while no send runs.
class TransactionSource {
 public:
  // How a transaction goes out: through the web service, checked there as a wallet's is, or
  // published by the devnet's submitting relay (Devnet::submit) unchecked, as the service would
  // publish it: the service checks the sends one at a time, so it bounds what reaches the network.
  enum class Road { kWebService, kRelay };

  // `network` must outlive the source; its chain is the one the source follows.
  explicit TransactionSource(devnet::Devnet& network, Road road = Road::kWebService);
  // Spends from the wallet of `phrase` too, once the chain pays it.
  void hold(const std::string& phrase);
  // Whether a held wallet could pay `value` and its fee now.
  bool funded(const std::string& value);
  // Builds, signs and submits one transaction of `value` to `to` from the held wallet with the
  // most to spend; its hash, or the failure's text ("no wallet holds ..." when none can pay).
  std::expected<std::string, std::string> send(const std::string& to, const std::string& value);
  // The hashes of every transaction the service took, in the order sent.
  const std::vector<std::string>& sent() const { return sent_; }

 private:
  devnet::Devnet& network_;
  Road road_;
  std::mutex mutex_;  // over wallets_ and sent_; alone: nothing else is locked while it is held
  devnet::FundedWallets wallets_;
  std::vector<std::string> sent_;
};

}  // namespace network_testing
