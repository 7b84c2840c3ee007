#include "src/chain/merkle_root.hpp"

#include <deque>
#include <random>

#include "platform/crypto/sha.hpp"
#include "src/records/chain_json.hpp"
#include "src/wallet/key_pair.hpp"

namespace generator {
namespace {

std::int32_t draw_salt() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::int32_t> salts(0, kSaltLimit - 1);
  return salts(generator);
}

}  // namespace

std::vector<std::string> merkle_root(std::vector<std::string> hashes) {
  std::deque<std::string> queue(std::make_move_iterator(hashes.begin()),
                                std::make_move_iterator(hashes.end()));
  while (queue.size() > 1) {
    std::string joined = std::move(queue.front());
    queue.pop_front();
    joined += queue.front();
    queue.pop_front();
    queue.push_back(crypto::sha256_hex(std::string_view{joined}));
  }
  return {std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end())};
}

std::expected<records::Transaction, std::string> build_transaction(
    std::string_view phrase, const records::WalletAddress& key, std::string from,
    const records::WalletAddress& to, records::Amount value, records::Amount fee,
    std::string date) {
  records::TrxData data{
      .from = std::move(from), .to = to, .value = value, .fee = fee, .salt = draw_salt()};
  std::string text;
  records::encode_trx_data(text, data);
  auto signature = keypair::sign_with_phrase(phrase, crypto::bytes_of(text));
  if (!signature) return std::unexpected(signature.error().text);
  records::Transaction transaction;
  transaction.hash = crypto::sha256_hex(std::string_view{text});
  transaction.data = std::move(data);
  transaction.sign.signatgure.bytes = *signature;
  transaction.sign.key = key;
  transaction.date = std::move(date);
  return transaction;
}

}  // namespace generator
