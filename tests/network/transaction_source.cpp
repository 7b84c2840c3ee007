/*
 * Books a transfer on the held wallets, submits it through the web service or the relay, then
 * either records its hash or withdraws the booking. Both the funding check and a send first catch
 * the wallets up with the chain. One mutex guards the wallets and the hash list.
 */
#include "tests/network/transaction_source.hpp"

#include "platform/http/client.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/service_json.hpp"
#include "src/records/value_forms_json.hpp"

namespace network_testing {
namespace {

// The fee the scenarios pay: 1% of the value, at 12 places.
records::Amount fee_of(const records::Amount& value) {
  // A value of 1.5 gives a fee of 0.015000000000.
  return decimal::rescale(*decimal::multiply(value, *decimal::parse("0.01")), devnet::kAmountScale);
}

}  // namespace

TransactionSource::TransactionSource(devnet::Devnet& network, Road road)
    : network_(network), road_(road) {}

void TransactionSource::hold(const std::string& phrase) {
  wallets_.hold(phrase);
}

bool TransactionSource::funded(const std::string& value) {
  auto amount = decimal::parse(value);
  if (!amount) return false;
  std::lock_guard lock(mutex_);
  // Reading the newest followed block and following the later ones share one lock, so two threads
  // cannot follow the same blocks twice.
  wallets_.follow(network_.blocks_after(wallets_.newest_followed()));
  return wallets_.can_pay(decimal::rescale(*amount, devnet::kAmountScale), fee_of(*amount));
}

std::expected<std::string, std::string> TransactionSource::send(const std::string& to,
                                                                const std::string& value) {
  auto recipient = records::decode_wallet_address(to);
  auto amount = decimal::parse(value);
  if (!recipient || !amount) return std::unexpected("unreadable recipient or value");
  // The lock ends with this lambda, so web service posts from several threads can overlap.
  auto built = [&] {
    std::lock_guard lock(mutex_);
    wallets_.follow(network_.blocks_after(wallets_.newest_followed()));
    return wallets_.spend(*recipient, decimal::rescale(*amount, devnet::kAmountScale),
                          fee_of(*amount));
  }();
  if (!built) return std::unexpected(built.error());
  if (road_ == Road::kRelay) {
    std::lock_guard lock(mutex_);
    // Unlike the post below, this submission runs under the lock, so relay sends go one at a time.
    if (!network_.submit(*built)) {
      wallets_.withdraw(*built);
      return std::unexpected("no relay runs");
    }
    sent_.push_back(built->hash);
    return built->hash;
  }
  std::string body;
  records::encode_transaction(body, *built);
  auto answer = http::post_json(network_.service_url() + "/jrpc/trx", body);
  // Without an answer the transfer may have gone out: it stays pending.
  if (!answer) return std::unexpected("the web service did not answer");
  auto reply = records::decode_tx_res(answer->body);
  std::lock_guard lock(mutex_);
  // An unreadable reply counts as a refusal too, and the caller gets the raw body as the error.
  if (!reply || reply->status != "success") {
    wallets_.withdraw(*built);
    return std::unexpected(answer->body);
  }
  sent_.push_back(built->hash);
  return built->hash;
}

}  // namespace network_testing
