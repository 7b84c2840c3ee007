#pragma once
// Submits signed transactions through a devnet's web service as the wallet's send form does;
// for the network scenarios and the network benchmark.

#include <expected>
#include <string>
#include <vector>

#include "src/records/value_forms.hpp"

namespace network_testing {

// Submits signed transactions through the web service's "/jrpc/trx", each from `from` (a
// phrase and its wallet) to `to`, as the wallet's send form does. One thread at a time.
class TransactionSource {
 public:
  TransactionSource(std::string service_url, std::string phrase);
  // Builds, signs and submits one transaction of `value`; its hash, or the failure's text.
  std::expected<std::string, std::string> send(const std::string& to, const std::string& value);
  // The hashes of every transaction the service took, in the order sent.
  const std::vector<std::string>& sent() const { return sent_; }

 private:
  std::string service_url_;
  std::string phrase_;
  records::WalletAddress key_;
  std::vector<std::string> sent_;
};

}  // namespace network_testing
