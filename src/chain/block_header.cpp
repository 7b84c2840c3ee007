/*
 * Builds the header of a finished body. The hash and the Merkle root are taken from the body as it
 * stands, so it must be complete before make_header runs; whether a newest block exists then
 * decides the number, the previous text, the date and the error text.
 */
#include "src/chain/block_header.hpp"

#include "src/chain/merkle_root.hpp"
#include "src/records/chain_json.hpp"
#include "src/wallet/key_pair.hpp"

namespace chain {
namespace {

// A body without transactions gives two leaves, the reward hash and the coinbase's root; its fee
// payouts are left out. Otherwise the four leaves keep this fixed order.
std::string header_merkel(const records::Body& body) {
  const records::Coinbase& coinbase = body.coinbase;
  const records::CoinbaseData& payouts = coinbase.data;
  if (body.transactions.empty()) {
    return merkle_root({payouts.reward.hash, coinbase.merkel}).front();
  }
  return merkle_root({payouts.reward.hash, payouts.relay_fee.hash, payouts.validator_fee.hash,
                      coinbase.merkel})
      .front();
}

}  // namespace

std::expected<records::Header, std::string> make_header(
    const records::Body& body, const std::vector<records::Block>& last_block,
    const Producer& producer, const records::PeerId& relay, const std::string& date,
    const Clock& clock) {
  records::Header header;
  header.hash = records::block_hash(body);
  header.merkel = header_merkel(body);
  auto signature = wallet::sign_with_phrase(producer.phrase, crypto::bytes_of(header.hash));
  if (!last_block.empty()) {
    if (!signature) return std::unexpected(std::string{errors::kSignHeader});
    header.previous = last_block.front().header.hash;
    header.number = last_block.front().header.number + 1;
    header.date = date;
  } else {
    if (!signature) return std::unexpected(std::string{errors::kSignGenesisHeader});
    header.previous = kGenesisPrevious;
    header.number = 1;
    // This second reading may be later than `date`, which the payouts carry.
    header.date = genesis_date(clock());
  }
  header.validator = producer.peer_id;
  header.relay = relay;
  header.signature = records::Sign{.signatgure = {*signature}, .key = producer.wallet};
  return header;
}

}  // namespace chain
