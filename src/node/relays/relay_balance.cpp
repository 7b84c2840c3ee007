/*
 * Makes one blocking POST and judges the outcome in a fixed order, transport first, then HTTP
 * status, then body, folding each failure into one of two fixed texts.
 */
#include "src/node/relays/relay_balance.hpp"

#include "platform/http/client.hpp"
#include "src/records/service_json.hpp"
#include "src/records/service_records.hpp"
#include "src/records/value_forms_json.hpp"

namespace node {

std::expected<records::Amount, std::string> fetch_relay_balance(
    std::string_view relay_ip, const records::WalletAddress& wallet, std::uint16_t port,
    std::chrono::milliseconds timeout) {
  const std::string url =
      "http://" + std::string(relay_ip) + ":" + std::to_string(port) + "/balance";
  const std::string body = records::encode_balance_request(
      records::BalanceRequest{records::wallet_address_text(wallet), "utxo"});
  http::RequestOptions options;
  options.timeout = timeout;
  options.connect_timeout = timeout;
  options.body_limit = kBalanceBodyLimit;
  auto reply = http::post_json(url, body, options);
  // A reply over the body limit proves that something answered, so it is reported as a failed
  // balance and not as a failed connection.
  if (!reply) {
    return std::unexpected(std::string(
        reply.error().kind == http::ErrorKind::kTooLarge ? kFailedToGetBalance : kFailedToConnect));
  }
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(std::string(kFailedToGetBalance));
  }
  auto balance = records::decode_balance(reply->body);
  if (!balance || balance->status != "success") {
    return std::unexpected(std::string(kFailedToGetBalance));
  }
  // Callers get 12 decimal places whatever scale the service wrote.
  return decimal::rescale(balance->balance, 12);
}

}  // namespace node
