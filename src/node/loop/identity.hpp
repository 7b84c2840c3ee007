#pragma once
// Who the node is for one network task: the wallet's key and address, the seed phrase, and the
// peer id of the current cycle's host.

#include <string>

#include "src/records/value_forms.hpp"

namespace node {

// The seed phrase. It has no text conversion, stream output or comparison of its own, so it
// cannot slip into a log line, an event or a URL by accident: the operations that sign with
// it ask for it by name (reveal()).
class SeedPhrase {
 public:
  explicit SeedPhrase(std::string words) : words_(std::move(words)) {}
  const std::string& reveal() const { return words_; }

 private:
  std::string words_;
};

struct NodeIdentity {
  records::PeerId local_peer;         // new in every cycle
  records::WalletAddress wallet_key;  // decoded from `wallet_address`
  std::string wallet_address;         // the SS58 text the start command was given
  SeedPhrase seed_phrase;
};

}  // namespace node
