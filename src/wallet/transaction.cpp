#include "src/wallet/transaction.hpp"

#include <random>

#include "platform/crypto/sha.hpp"
#include "src/records/chain_json.hpp"
#include "src/wallet/key_pair.hpp"

namespace wallet {

std::int32_t draw_salt() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::int32_t> salts(0, kSaltLimit - 1);
  return salts(generator);
}

std::expected<records::Transaction, std::string> build_transaction(
    std::string_view phrase, const records::WalletAddress& key, std::string from,
    const records::WalletAddress& to, records::Amount value, records::Amount fee, std::string date,
    Signed covered, const Freshness& fresh) {
  records::TrxData data{.from = std::move(from), .to = to, .value = value, .fee = fee, .salt = 0};
  std::string text;
  records::Transaction transaction;
  for (int draw = 0; draw < kSaltDraws; ++draw) {
    data.salt = fresh.salts ? fresh.salts() : draw_salt();
    text.clear();
    records::encode_trx_data(text, data);
    transaction.hash = crypto::sha256_hex(std::string_view{text});
    if (!fresh.known || !fresh.known(transaction.hash)) break;
  }
  const std::string& signed_text = covered == Signed::kData ? text : transaction.hash;
  auto signature = sign_with_phrase(phrase, crypto::bytes_of(signed_text));
  if (!signature) return std::unexpected(signature.error().text);
  transaction.data = std::move(data);
  transaction.sign.signatgure.bytes = *signature;
  transaction.sign.key = key;
  transaction.date = std::move(date);
  return transaction;
}

}  // namespace wallet
