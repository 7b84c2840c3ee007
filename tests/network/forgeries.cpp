/*
 * Builds bad blocks and bad transactions, each paired with the log text expected from the node
 * that turns it away. Block cases start from a well-made successor of the newest block, and
 * transaction cases from one that is properly built and signed. Each is then changed, and its hash
 * or signature redone only as far as it takes to get past the checks before the intended one. The
 * order of change, hash and signature therefore decides which rejection a case meets.
 */
#include "tests/network/forgeries.hpp"

#include "platform/crypto/sha.hpp"
#include "src/chain/block_validation.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/testing/forged_blocks.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace network_testing {
namespace {

// The text must be a valid decimal, since the parsed result is used without a check. Amounts get
// 12 decimal places.
records::Amount amount(const std::string& text) {
  return decimal::rescale(*decimal::parse(text), 12);
}

std::string cause(std::string_view text) {
  return std::string(text);
}

// The block after `tip.newest` by `producer` (its `peer_id` is the validator the block names).
records::Block next_after(const ChainTip& tip, const chain::Producer& producer,
                          std::vector<records::Transaction> transactions = {}) {
  return chain::testing::next_block({tip.newest}, producer, tip.relay_wallet, tip.relay,
                                    chain::system_clock(), std::move(transactions));
}

// Signs the header again over the changed body, as a producer that means the change would.
void reseal(records::Block& block, const ChainTip& tip, const chain::Producer& producer) {
  // The date is carried over from the first header; the rest is made anew from the body as it now
  // stands.
  block.header = *chain::make_header(block.body, {tip.newest}, producer, tip.relay,
                                     block.header.date, chain::system_clock());
}

// Signs the hash the transaction states at this moment, so a new hash must be stored first. The
// stated key is left alone, which lets a case pair one wallet's key with another's signature.
void sign_hash(records::Transaction& transaction, const std::string& phrase) {
  auto signature = wallet::sign_with_phrase(phrase, crypto::bytes_of(transaction.hash));
  transaction.sign.signatgure = records::Signature{*signature};
}

// Only the data is hashed, not the key or the signature, so replacing either of those leaves the
// hash right.
std::string data_hash(const records::TrxData& data) {
  std::string text;
  records::encode_trx_data(text, data);
  return crypto::sha256_hex(std::string_view{text});
}

// A wallet no block ever paid.
chain::Producer fresh_wallet() {
  const wallet::GeneratedPair pair = wallet::generate_keypair();
  return chain::Producer{records::WalletAddress{pair.public_key}, records::unset_peer_id(),
                         pair.phrase};
}

}  // namespace

records::Transaction signed_transaction(const chain::Producer& from,
                                        const records::WalletAddress& to,
                                        const std::string& value) {
  const records::Amount sent = amount(value);
  // The fee is one percent of the value, brought back to 12 places: 500 gives 5, and -7 gives
  // -0.07.
  const records::Amount fee = decimal::rescale(*decimal::multiply(sent, amount("0.01")), 12);
  return *wallet::build_transaction(from.phrase, from.wallet,
                                    records::wallet_address_text(from.wallet), to, sent, fee, "");
}

std::vector<ForgedBlock> forged_blocks(const ChainTip& tip, const chain::Producer& forger,
                                       const records::Transaction& unsubmitted) {
  namespace r = chain::rejections;
  std::vector<ForgedBlock> forged;
  // In the leader's name, by the forger's key and with the leader's wallet as the key it states.
  chain::Producer posing_leader = forger;
  // Only the peer id changes; wallet and phrase stay the forger's, so the block names the leader
  // but is signed by the forger.
  posing_leader.peer_id = tip.leader;
  {
    auto block = next_after(tip, posing_leader);
    block.header.signature.key = tip.leader_key.wallet;
    forged.push_back({"signature by another key", std::move(block), cause(r::kSignature)});
  }
  {
    auto block = next_after(tip, posing_leader);
    // The hash of an unrelated text has the form of a real one but does not match the body.
    block.header.hash = crypto::sha256_hex(std::string_view{"not this body"});
    forged.push_back({"stated hash not the body's", std::move(block), cause(r::kHash)});
  }
  // Nothing is spoiled afterwards: the signature fits the key stated with it, but that key is the
  // forger's and not the named leader's.
  forged.push_back({"signed by a wallet that is not the leader's", next_after(tip, posing_leader),
                    cause(r::kSigner)});
  forged.push_back(
      {"made by a peer that is no validator", next_after(tip, forger), cause(r::kNotLeader)});
  {
    chain::Producer posing_bystander = forger;
    posing_bystander.peer_id = tip.bystander;
    forged.push_back({"made in the name of a validator that is not the leader",
                      next_after(tip, posing_bystander), cause(r::kNotLeader)});
  }
  {
    auto block = next_after(tip, posing_leader);
    // The number still comes next, so the link is what is wrong: with a newest block 10, this is
    // block 11 pointing back to 9.
    block.header.previous = tip.newest.header.previous;
    forged.push_back(
        {"continuing the block before the newest", std::move(block), cause(r::kOrder)});
  }
  {
    // Signed by the leader itself, so that only the coinbase is wrong.
    auto cheat = [&](std::string what, std::string_view rejection, auto change) {
      auto block = next_after(tip, tip.leader_key, {unsubmitted});
      change(block.body.coinbase);
      // Must follow the change: without a new header the stated hash would still be that of the
      // old body, and the block would fail on its hash before its coinbase counted.
      reseal(block, tip, tip.leader_key);
      forged.push_back({std::move(what), std::move(block), cause(rejection)});
    };
    const auto more = [](records::Amount& paid) { paid = *decimal::add(paid, amount("1")); };
    cheat("a reward over the rule's", r::kReward,
          [&](records::Coinbase& c) { more(c.data.reward.data.value); });
    // The block carries one transaction, so a root that stands for none cannot match it.
    cheat("a coinbase root over no transactions", r::kMerkel,
          [](records::Coinbase& c) { c.merkel = "First"; });
    cheat("a relay share over half the fees", r::kFees,
          [&](records::Coinbase& c) { more(c.data.relay_fee.data.value); });
  }
  {
    // Signed by the leader itself, every other check passing: only a transaction of the block
    // breaks the transaction rule.
    auto carrying = [&](std::string what, std::string_view rejection,
                        records::Transaction transaction) {
      // The transaction is already in the body when the header is made, so hash and signature
      // cover it and no resealing is needed.
      forged.push_back({std::move(what), next_after(tip, tip.leader_key, {std::move(transaction)}),
                        cause(rejection)});
    };
    auto forged_signature = signed_transaction(tip.leader_key, tip.relay_wallet, "1");
    // Flipping one bit always changes the byte, whatever it was, while the transaction's data and
    // hash stay as they were.
    forged_signature.sign.signatgure.bytes[0] ^= 1;
    carrying("a leader's block with a forged signature", r::kTransactionSignature,
             std::move(forged_signature));
    carrying("a leader's block paying coins from nothing", r::kTransactionFunds,
             signed_transaction(fresh_wallet(), tip.relay_wallet, "500"));
    // A negative value turns the transfer round: -7 sent to the leader's wallet would take 7 from
    // it, though only the fresh wallet signed.
    carrying("a leader's block taking coins from another wallet", r::kTransactionNegative,
             signed_transaction(fresh_wallet(), tip.leader_key.wallet, "-7"));
  }
  {
    // Signed by the leader itself, the amounts right: only a payout of the coinbase is not one
    // block making makes. A wrong number is dropped unlogged (below), a stored body as a block
    // the node has seen.
    const chain::Producer stranger = fresh_wallet();
    // The victim is the sender of the carried transaction, whose address must decode, since the
    // result is used unchecked.
    const records::WalletAddress victim = *records::decode_wallet_address(unsubmitted.data.from);
    for (auto& payout :
         chain::testing::forged_blocks(tip.newest, tip.leader_key, tip.relay_wallet, tip.relay,
                                       victim, stranger, chain::system_clock(), {unsubmitted})) {
      if (payout.rejection == r::kNumber) continue;
      forged.push_back({std::move(payout.what), std::move(payout.block), cause(payout.rejection)});
    }
  }
  {
    // Numbers that do not come next: the newest once more, and one far ahead.
    auto again = next_after(tip, posing_leader);
    // With a newest block 10, this one states 10 and the next case 13, where 11 is due. The empty
    // cause tells the caller to expect no log line.
    again.header.number = tip.newest.header.number;
    forged.push_back({"a second block with the newest number", std::move(again), ""});
    auto ahead = next_after(tip, posing_leader);
    ahead.header.number = tip.newest.header.number + 3;
    forged.push_back({"a number three ahead", std::move(ahead), ""});
  }
  return forged;
}

std::vector<ForgedTransaction> forged_transactions(const chain::Producer& victim,
                                                   const chain::Producer& forger,
                                                   const records::WalletAddress& to) {
  namespace r = chain::transaction_refusals;
  std::vector<ForgedTransaction> forged;
  const std::string value = "0.25";
  // Reads the hash the transaction states, so it must be called after the last change to it. The
  // cases below copy the transaction into the list instead of moving it, because this reads it in
  // the same expression.
  auto refusal = [](std::string_view why, const records::Transaction& t) {
    return std::string(why) + t.hash;
  };
  {
    auto altered = signed_transaction(victim, to, value);
    altered.data.value = amount("1000");
    // The hash was not redone, so the expected line names the old one.
    forged.push_back({"a value altered under the old hash", altered, refusal(r::kHash, altered)});
  }
  {
    auto rehashed = signed_transaction(victim, to, value);
    rehashed.data.value = amount("2000");
    // The new hash fits the altered data, which gets past the hash check; the signature still
    // covers the old hash and fails.
    rehashed.hash = data_hash(rehashed.data);
    forged.push_back(
        {"a value altered and hashed again", rehashed, refusal(r::kSignature, rehashed)});
  }
  {
    auto unsigned_one = signed_transaction(victim, to, value);
    unsigned_one.data.value = amount("3000");
    unsigned_one.hash = data_hash(unsigned_one.data);
    unsigned_one.sign.signatgure = records::Signature{};
    forged.push_back({"no signature", unsigned_one, refusal(r::kSignature, unsigned_one)});
  }
  {
    auto theirs = signed_transaction(victim, to, value);
    theirs.data.value = amount("4000");
    theirs.hash = data_hash(theirs.data);
    // The signature is sound for the new hash, but the key stated beside it is still the victim's.
    sign_hash(theirs, forger.phrase);
    forged.push_back(
        {"the victim's key, the forger's signature", theirs, refusal(r::kSignature, theirs)});
  }
  {
    auto other_key = signed_transaction(victim, to, value);
    other_key.data.value = amount("5000");
    other_key.hash = data_hash(other_key.data);
    // Key and signature now agree with each other, so what remains wrong is that the key is not
    // that of the wallet in the data's sender field.
    other_key.sign.key = forger.wallet;
    sign_hash(other_key, forger.phrase);
    forged.push_back(
        {"the forger's key under the victim's name", other_key, refusal(r::kKey, other_key)});
  }
  {
    // These last two are left as built, with hash, key and signature in order, so only the amount
    // can be refused: 500 from an empty wallet, then a value below zero.
    auto from_nothing = signed_transaction(fresh_wallet(), to, "500");
    forged.push_back({"coins from nothing", from_nothing, refusal(r::kFunds, from_nothing)});
    auto negative = signed_transaction(fresh_wallet(), victim.wallet, "-7");
    forged.push_back({"coins taken from the victim by a negative transfer", negative,
                      refusal(r::kNegative, negative)});
  }
  return forged;
}

}  // namespace network_testing
