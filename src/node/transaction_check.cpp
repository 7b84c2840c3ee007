/*
 * Encodes the transaction's data again and checks the stated hash, sender and signature against
 * it, stopping at the first that disagrees. A text received in another accepted form thus passes
 * only if its hash was taken over the canonical form.
 */
#include "src/node/transaction_check.hpp"

#include "platform/crypto/sha.hpp"
#include "src/chain/block_validation.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/value_forms_json.hpp"

namespace node::gossip {

std::expected<void, std::string> check_transaction(const records::Transaction& transaction) {
  std::string data_text;
  records::encode_trx_data(data_text, transaction.data);
  auto refuse = [&](std::string_view why) {
    return std::unexpected(std::string(why) + transaction.hash);
  };
  if (crypto::sha256_hex(std::string_view{data_text}) != transaction.hash) {
    return refuse(refusals::kHash);
  }
  if (records::wallet_address_text(transaction.sign.key) != transaction.data.from) {
    return refuse(refusals::kKey);
  }
  const records::Signature& signature = transaction.sign.signatgure;
  // The hash is known to match data_text by now, so a signature over the hash text covers the data
  // too.
  if (!chain::check_signature(signature, data_text, transaction.sign.key) &&
      !chain::check_signature(signature, transaction.hash, transaction.sign.key)) {
    return refuse(refusals::kSignature);
  }
  return {};
}

}  // namespace node::gossip
