#pragma once
// For tests: blocks a producer forges in the parts of a block beside its transactions, the
// coinbase's payouts and the header's number, each with the rejection block validation gives.
//
// Each block is made by the steps of block making (testing::next_block) after `newest` and then
// forged in one respect: a payout is made again as the forger means it (hashed and signed anew
// where the case says so) and the header signed again over the changed body, so that every
// check before the forged one passes and the rejection names exactly that one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/chain/block_validation.hpp"
#include "src/chain/coinbase.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"

namespace chain::testing {

struct ForgedBlock {
  std::string what;
  records::Block block;
  std::string_view rejection;  // block validation's text
};

// `payout` hashed and signed anew over its data as it stands, by `phrase` under `key`.
inline void reissue(records::Transaction& payout, const std::string& phrase,
                    const records::WalletAddress& key) {
  std::string data;
  records::encode_trx_data(data, payout.data);
  payout.hash = records::transaction_hash(payout.data);
  payout.sign = records::Sign{records::Signature{*wallet::sign_with_phrase(
                                  phrase, crypto::bytes_of(std::string_view{data}))},
                              key};
}

// The forgeries of `producer` (the expected leader) after `newest`, each carrying
// `transactions`, paying the relay share to `relay_wallet` (not the producer's) and naming
// `relay`: payouts from a
// wallet (the producer's own, `victim`'s), with a fee, under a hash not of their data, signed by
// another key (`stranger`, phrase and wallet) or not at all, paid to the wrong wallet, twice in
// one coinbase; a stored body of the producer's (`replayable`, a block without transactions
// after the one before `newest`'s number, when given) under a new header; and headers whose
// number is not the next (header-only forgeries, not signed again).
inline std::vector<ForgedBlock> forged_blocks(
    const records::Block& newest, const Producer& producer,
    const records::WalletAddress& relay_wallet, const records::PeerId& relay,
    const records::WalletAddress& victim, const Producer& stranger, const Clock& clock,
    const std::vector<records::Transaction>& transactions,
    const std::optional<records::Block>& replayable = std::nullopt) {
  namespace r = rejections;
  std::vector<ForgedBlock> forged;
  const std::vector<records::Block> last{newest};
  const auto fresh = [&] {
    return next_block(last, producer, relay_wallet, relay, clock, transactions);
  };
  const auto amount = [](std::string_view text) { return *decimal::parse(text); };
  // The block with its coinbase changed by `forge`, its header signed over the new body.
  const auto forge = [&](std::string what, std::string_view rejection,
                         const std::function<void(records::CoinbaseData&)>& change) {
    records::Block block = fresh();
    change(block.body.coinbase.data);
    block.body.coinbase.hash = records::coinbase_hash(block.body.coinbase.data);
    block.header =
        *make_header(block.body, last, producer, block.header.relay, block.header.date, clock);
    forged.push_back({std::move(what), std::move(block), rejection});
  };
  const auto by_producer = [&](records::Transaction& payout) {
    reissue(payout, producer.phrase, producer.wallet);
  };
  const std::string producer_text = records::wallet_address_text(producer.wallet);
  const std::string victim_text = records::wallet_address_text(victim);

  forge("a reward from the producer's wallet with a fee of -1000000", r::kPayoutSender,
        [&](records::CoinbaseData& d) {
          d.reward.data.from = producer_text;
          d.reward.data.fee = amount("-1000000");
          by_producer(d.reward);
        });
  forge("a reward from a victim's wallet", r::kPayoutSender, [&](records::CoinbaseData& d) {
    d.reward.data.from = victim_text;
    by_producer(d.reward);
  });
  forge("a relay payout from a victim's wallet with a fee of 1000", r::kPayoutSender,
        [&](records::CoinbaseData& d) {
          d.relay_fee.data.from = victim_text;
          d.relay_fee.data.fee = amount("1000");
          by_producer(d.relay_fee);
        });
  forge("a validator payout with a fee", r::kPayoutFee, [&](records::CoinbaseData& d) {
    d.validator_fee.data.fee = amount("0.5");
    by_producer(d.validator_fee);
  });
  forge("a reward with a negative fee", r::kPayoutFee, [&](records::CoinbaseData& d) {
    d.reward.data.fee = amount("-1");
    by_producer(d.reward);
  });
  forge("a payout hash not of its data", r::kPayoutHash,
        [&](records::CoinbaseData& d) { d.relay_fee.data.salt ^= 1; });
  forge("a payout signed under another key", r::kPayoutSignature,
        [&](records::CoinbaseData& d) { reissue(d.reward, stranger.phrase, stranger.wallet); });
  forge("a payout stating the producer's key but signed by another", r::kPayoutSignature,
        [&](records::CoinbaseData& d) {
          reissue(d.validator_fee, stranger.phrase, stranger.wallet);
          d.validator_fee.sign.key = producer.wallet;
        });
  forge("a broken payout signature", r::kPayoutSignature,
        [&](records::CoinbaseData& d) { d.reward.sign.signatgure.bytes[5] ^= 1; });
  forge("a relay payout paid to the producer", r::kPayoutPayee, [&](records::CoinbaseData& d) {
    d.relay_fee.data.to = producer.wallet;
    by_producer(d.relay_fee);
  });
  forge("a reward paid to a third wallet", r::kPayoutPayee, [&](records::CoinbaseData& d) {
    d.reward.data.to = stranger.wallet;
    by_producer(d.reward);
  });
  forge("a validator payout paid to a third wallet", r::kPayoutPayee,
        [&](records::CoinbaseData& d) {
          d.validator_fee.data.to = stranger.wallet;
          by_producer(d.validator_fee);
        });
  // The relay share and the validator share are equal for an even fee sum: paid both to the
  // producer as the relay, one payout can stand for both.
  forge("one payout twice in the coinbase", r::kPayoutTwice, [&](records::CoinbaseData& d) {
    d.relay_wallet = producer.wallet;
    d.relay_fee.data.to = producer.wallet;
    by_producer(d.relay_fee);
    d.validator_fee = d.relay_fee;
  });
  if (replayable) {
    records::Block replay = *replayable;
    replay.header.number = newest.header.number + 1;
    replay.header.previous = newest.header.hash;
    replay.header.validator = producer.peer_id;
    forged.push_back({"a stored body under a new header", std::move(replay), r::kPayoutStored});
  }
  for (const std::int64_t number : {newest.header.number, std::int64_t{-5}, std::int64_t{200'000},
                                    std::int64_t{1'000'000}, newest.header.number + 2}) {
    records::Block block = fresh();
    block.header.number = number;
    forged.push_back({"the number " + std::to_string(number), std::move(block), r::kNumber});
  }
  return forged;
}

}  // namespace chain::testing
