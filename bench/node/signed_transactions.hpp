#pragma once
// Signed transactions for the node's benchmarks, made once per program.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/sha.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/message_json.hpp"
#include "src/records/value_forms_json.hpp"

namespace bench_node {

// Transactions of one wallet signed over the compact JSON of their data, each with its text. They
// move nothing (value and fee 0): a wallet that holds nothing may send them, so every step of the
// transaction rule runs without a chain that pays the wallet.
struct Signed {
  std::vector<records::Transaction> transactions;
  std::vector<std::string> data_texts;
  std::vector<std::string> gossip;  // each as the data bytes of a gossip message
};

inline Signed signed_transactions(std::size_t count) {
  const auto pair = crypto::Ed25519KeyPair::generate();
  const records::WalletAddress key{pair.public_key()};
  const records::WalletAddress payee{crypto::Ed25519KeyPair::generate().public_key()};
  Signed out;
  for (std::size_t i = 0; i < count; ++i) {
    records::Transaction transaction;
    transaction.data =
        records::TrxData{records::wallet_address_text(key), payee, *decimal::parse("0.0"),
                         *decimal::parse("0.0"), static_cast<std::int32_t>(i)};
    std::string text;
    records::encode_trx_data(text, transaction.data);
    transaction.hash = crypto::sha256_hex(std::string_view{text});
    transaction.sign.signatgure.bytes = pair.sign(crypto::bytes_of(text));
    transaction.sign.key = key;
    out.gossip.push_back(records::encode_gossip_message(records::GossipMessage{transaction}));
    out.transactions.push_back(std::move(transaction));
    out.data_texts.push_back(std::move(text));
  }
  return out;
}

}  // namespace bench_node
