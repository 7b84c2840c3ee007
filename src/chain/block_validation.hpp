// Whether a received block may join the chain: the checks every block that arrives by gossip or
// by block syncing passes before it is stored, in a fixed order, the first failure ending them
// with its text.
//
// 1. Leader: when a leader is expected, the producer (`validator`) must be that peer.
// 2. Order: the block continues the node's newest block (`previous` is its hash), or, with no
//    block yet, `previous` is "This Is The Genesis Block"; its `number` is the one block making
//    gives it, one more than the newest block's (1 for the first block).
// 3. Producer: "validators" holds a wallet for the producer; a block of a peer no one registered
//    is nobody's (with no leader known yet, a joining node would take it from anyone).
// 4. Body: it holds at most kMaxBlockTransactions transactions; the stated header `hash` is the
//    hash of the body, and the header's signature over that text verifies with its `key` (the
//    block's signer), which must be the producer's registered wallet.
// 5. Transactions: each passes the transaction rule (transaction_rule.hpp) against the ledger
//    of the stored chain and the block's earlier transactions; the first that fails names the
//    rejection and its hash.
// 6. Coinbase: the reward follows from the newest block, the coinbase's `merkel` is the root of
//    the transaction hashes ("First" without transactions), and the fee sum and its split are
//    the ones the rules give. Each payout is one block making makes: from "Coinbase", a fee of
//    zero, its hash the hash of its data, signed by the block's signer (its `key` that signer's
//    wallet); the reward and validator payouts pay the signer, the relay payout `relay_wallet`;
//    and its hash is neither a stored one (the ledger's) nor an earlier payout's of the block,
//    so a stored body cannot come back under a new header. Which relay `relay_wallet` names
//    rests on the producer.
// 7. Booking: the ledger can book the block, no balance leaving the decimal range.
// The checks change nothing but the log and standard output; the mempool and balance
// bookkeeping of an accepted block is its caller's, so a rejected block leaves no trace there.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/chain/ledger.hpp"
#include "src/records/block.hpp"

namespace chain {

// The most transactions a block holds: block making takes no more, and a block with more is
// rejected.
inline constexpr std::size_t kMaxBlockTransactions = 100;

namespace rejections {
inline constexpr std::string_view kNotLeader = "Block is not valid! leader is not validator";
inline constexpr std::string_view kOrder = "Block order problem!";
inline constexpr std::string_view kNumber = "Block number is wrong and Block rejected.";
inline constexpr std::string_view kTooMany =
    "Block holds more than 100 transactions and Block rejected.";
inline constexpr std::string_view kSignature = "Block signature is wrong and Block rejected.";
inline constexpr std::string_view kHash = "Block hash is wrong and Block rejected.";
inline constexpr std::string_view kSigner =
    "Block is not signed by its validator and Block rejected.";
inline constexpr std::string_view kUnregistered =
    "Block validator is not registered and Block rejected.";
// A transaction of the block breaks the transaction rule, one text for each step.
inline constexpr std::string_view kTransactionHash =
    "Block transaction hash is wrong and Block rejected.";
inline constexpr std::string_view kTransactionKey =
    "Block transaction is not signed by its sender and Block rejected.";
inline constexpr std::string_view kTransactionSignature =
    "Block transaction signature is wrong and Block rejected.";
inline constexpr std::string_view kTransactionNegative =
    "Block transaction amount is negative and Block rejected.";
inline constexpr std::string_view kTransactionDust =
    "Block transaction amount has more than 12 decimal places and Block rejected.";
inline constexpr std::string_view kTransactionStored =
    "Block transaction is already in the chain and Block rejected.";
inline constexpr std::string_view kTransactionTwice =
    "Block holds a transaction twice and Block rejected.";
inline constexpr std::string_view kTransactionFunds =
    "Block transaction spends more than its sender holds and Block rejected.";
inline constexpr std::string_view kTransactionRange =
    "Block transaction amount is out of range and Block rejected.";
inline constexpr std::string_view kReward = "Recieved block's reward in coinbase is incorrect!";
inline constexpr std::string_view kMerkel = "Merkel root of coinbase is wrong!";
inline constexpr std::string_view kFees = "fees of coinbase transaction is wrong!";
// A coinbase payout that is not one block making makes, one text for each check.
inline constexpr std::string_view kPayoutSender =
    "Coinbase payout is not from Coinbase and Block rejected.";
inline constexpr std::string_view kPayoutFee =
    "Coinbase payout fee is not zero and Block rejected.";
inline constexpr std::string_view kPayoutHash = "Coinbase payout hash is wrong and Block rejected.";
inline constexpr std::string_view kPayoutSignature =
    "Coinbase payout is not signed by the block's signer and Block rejected.";
inline constexpr std::string_view kPayoutPayee =
    "Coinbase payout is paid to the wrong wallet and Block rejected.";
inline constexpr std::string_view kPayoutStored =
    "Coinbase payout is already in the chain and Block rejected.";
inline constexpr std::string_view kPayoutTwice =
    "Coinbase holds a payout twice and Block rejected.";
inline constexpr std::string_view kOutOfRange = "Block amount is out of range and Block rejected.";
}  // namespace rejections

// What the node knows when a block arrives.
struct ChainView {
  const std::vector<records::Block>& last_block;  // the newest block, or empty
  std::optional<records::PeerId> leader;          // the expected producer, if any
  // The wallet "validators" holds for the block's producer; none: the producer is not registered.
  std::optional<records::WalletAddress> producer_wallet;
  const Ledger& ledger;  // what the stored chain holds, up to the newest block
};

// The order rejection: the text, a line break, " last block number is: " and the newest block's
// number ("none" without one), a line break, " new block number is: " and the block's number.
std::string order_rejection(const std::vector<records::Block>& last_block,
                            const records::Block& block);

// Which check a block failed, and its rejection text.
struct Rejection {
  // kProducer: no wallet is registered for the producer, which may be a validator the checker
  // has not heard of yet (its caller may ask), or no one's.
  enum class Check { kLeader, kOrder, kProducer, kBody, kTransaction, kCoinbase, kBooking };
  Check check;
  std::string text;
  std::string transaction;  // kTransaction: the stated hash of the transaction that failed
};

// Runs the checks above in order and answers the first failure, with no other effect: for a
// checker that keeps no log of the node's (the development relay's chain).
std::optional<Rejection> find_rejection(const records::Block& block, const ChainView& view);

// Check 4 alone, which needs no chain: for a block whose place is not known yet, whether it is
// the one its producer, whose registered wallet is `producer_wallet`, made and signed.
std::optional<Rejection> find_body_rejection(const records::Block& block,
                                             const records::WalletAddress& producer_wallet);

// The same checks for the node, answering the first failure: a body rejection (count, signature,
// hash, signer) is also written to the log, a transaction rejection too, followed by
// " Transaction: " and the hash, an order rejection (number included) printed on standard
// output.
std::expected<void, Rejection> check_block(const records::Block& block, const ChainView& view);

// True when `signature` is a valid Ed25519 signature of the bytes of `message` under `key`;
// false otherwise, also for a key that is no curve point.
bool check_signature(const records::Signature& signature, std::string_view message,
                     const records::WalletAddress& key);

}  // namespace chain
