#include "src/wallet/send.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

#include "platform/decimal/decimal.hpp"
#include "platform/http/client.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/service_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace wallet {
namespace {

records::TransactionResult refused(std::string_view description) {
  return {std::string(kStatusError), std::string(description)};
}

std::expected<decimal::Decimal, decimal::Error> fee_for(const decimal::Decimal& value) {
  static const decimal::Decimal rate = decimal::rescale(*decimal::parse(kFeeRate), kAmountPlaces);
  auto product = decimal::multiply(value, rate);
  if (!product) return product;
  return decimal::rescale(*product, kAmountPlaces);
}

}  // namespace

// ICU's UTF-8 stepping macros cast in the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}
#pragma GCC diagnostic pop

std::expected<records::Transaction, records::TransactionResult> build_submission(
    const Order& order, const Freshness& fresh) {
  const std::string_view from = trim_white_space(order.from);
  auto to = parse_wallet_address(trim_white_space(order.to));
  if (!to) return std::unexpected(refused(kInvalidRecipient));
  auto value = decimal::parse(order.value);
  if (!value) return std::unexpected(refused(kInvalidAmount));
  const decimal::Decimal rescaled = decimal::rescale(*value, kAmountPlaces);
  auto fee = fee_for(rescaled);
  if (!fee) return std::unexpected(refused(kInvalidAmount));
  // Read before signing but refused after it: a phrase that cannot sign is told first.
  auto key = parse_wallet_address(from);
  auto transaction = build_transaction(
      order.phrase, records::WalletAddress{key.value_or(PublicKey{})}, std::string(from),
      records::WalletAddress{*to}, rescaled, *fee, "", Signed::kHashText, fresh);
  if (!transaction) return std::unexpected(refused(kInvalidSeedPhrase));
  if (!key) return std::unexpected(refused(kInvalidSender));
  return *std::move(transaction);
}

records::TransactionResult submit(std::string_view service_url,
                                  const records::Transaction& transaction,
                                  std::chrono::milliseconds timeout) {
  std::string body;
  records::encode_transaction(body, transaction);
  http::RequestOptions options;
  options.timeout = timeout;
  options.body_limit = kAnswerBodyLimit;
  auto answer = http::post_json(std::string(service_url) + std::string(kSubmitPath), body, options);
  if (!answer) return refused(answer.error().text);
  auto reply = records::decode_tx_res(answer->body);
  if (!reply) return refused(kUnreadableAnswer);
  if (reply->status != kStatusSuccess) return refused(reply->description);
  return {std::string(kStatusSuccess), std::string(kSentSuccessfully)};
}

records::TransactionResult send_coins(std::string_view service_url, const Order& order,
                                      std::chrono::milliseconds timeout, const Freshness& fresh) {
  auto transaction = build_submission(order, fresh);
  if (!transaction) return transaction.error();
  auto result = submit(service_url, *transaction, timeout);
  if (result.status == kStatusSuccess && fresh.taken) fresh.taken(transaction->hash);
  return result;
}

}  // namespace wallet
