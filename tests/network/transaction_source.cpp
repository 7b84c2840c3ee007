#include "tests/network/transaction_source.hpp"

#include "platform/http/client.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/service_json.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace network_testing {

TransactionSource::TransactionSource(std::string service_url, std::string phrase)
    : service_url_(std::move(service_url)), phrase_(std::move(phrase)) {
  key_.key = *wallet::public_key_from_phrase(phrase_);
}

std::expected<std::string, std::string> TransactionSource::send(const std::string& to,
                                                                const std::string& value) {
  auto recipient = records::decode_wallet_address(to);
  auto amount = decimal::parse(value);
  if (!recipient || !amount) return std::unexpected("unreadable recipient or value");
  const records::Amount fee =
      decimal::rescale(*decimal::multiply(*amount, *decimal::parse("0.01")), 12);
  auto built = wallet::build_transaction(phrase_, key_, records::wallet_address_text(key_),
                                         *recipient, decimal::rescale(*amount, 12), fee, "");
  if (!built) return std::unexpected(built.error());
  std::string body;
  records::encode_transaction(body, *built);
  auto answer = http::post_json(service_url_ + "/jrpc/trx", body);
  if (!answer) return std::unexpected("the web service did not answer");
  auto reply = records::decode_tx_res(answer->body);
  if (!reply || reply->status != "success") return std::unexpected(answer->body);
  sent_.push_back(built->hash);
  return built->hash;
}

}  // namespace network_testing
