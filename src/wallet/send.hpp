// Sending coins: the wallet's transaction built from what the user typed, signed with the seed
// phrase and submitted to the makers' web service, which brings it into the network.
//
// Building (build_submission), in this fixed order, so that nothing is sent for a recipient that
// does not read:
//   1. `to` and `from` lose their Unicode white space at both ends; phrase and value are used as
//      they came;
//   2. `to` must read as a wallet address (any listed SS58 version; written again as version 42);
//   3. `value` read as a decimal text and rescaled to kAmountPlaces (digits beyond dropped);
//   4. fee = value x kFeeRate, rescaled the same way;
//   5. the transaction made by build_transaction (transaction.hpp), with a fresh salt (drawn
//      again while the caller's Freshness knows the hash) and `from` as typed in the data; its
//      signature covers the 64 characters of the hash text, not the JSON, and a phrase that
//      cannot sign is refused;
//   6. `from` must read as a wallet address too: its key, as version 42, is the `key` of the
//      signature;
//   7. `date` is empty.
// A refusal is a TransactionResult with status "error" and one of the texts below.
//
// Submitting (submit): POST of the transaction's compact JSON to kSubmitPath of the service; the
// answer body is read as TxRes whatever the HTTP status. Status exactly "success" answers
// {"success", kSentSuccessfully}; any other status the service's description; a failed request
// the HTTP client's text (also for an answer longer than kAnswerBodyLimit); a body that is not a
// TxRes kUnreadableAnswer.
//
// The seed phrase goes to the signer only: no result, log line or URL carries it. Blocking (the
// request); safe to call from many threads at once, each call with its own salt and connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/records/service_records.hpp"
#include "src/wallet/transaction.hpp"

namespace wallet {

inline constexpr std::string_view kFeeRate = "0.01";
inline constexpr std::uint32_t kAmountPlaces = 12;
inline constexpr std::string_view kSubmitPath = "/jrpc/trx";
// A TxRes is a status and a description: a longer answer is refused before it is held.
inline constexpr std::size_t kAnswerBodyLimit = 64 * 1024;

inline constexpr std::string_view kStatusSuccess = "success";
inline constexpr std::string_view kStatusError = "error";
inline constexpr std::string_view kSentSuccessfully = "Transaction sent successfully";
inline constexpr std::string_view kInvalidRecipient = "Invalid recipient address format";
inline constexpr std::string_view kInvalidSender = "Invalid sender address format";
inline constexpr std::string_view kInvalidAmount = "Invalid amount";
inline constexpr std::string_view kInvalidSeedPhrase = "Invalid seed phrase";
inline constexpr std::string_view kUnreadableAnswer = "Invalid response from the service";

struct Order {
  std::string_view phrase;  // the sender's seed phrase
  std::string_view from;    // the sender's wallet address
  std::string_view to;      // the recipient's wallet address
  std::string_view value;   // the amount, as decimal text
};

std::expected<records::Transaction, records::TransactionResult> build_submission(
    const Order& order, const Freshness& fresh = {});

// `service_url` without a trailing "/". `timeout` bounds the whole exchange.
records::TransactionResult submit(std::string_view service_url,
                                  const records::Transaction& transaction,
                                  std::chrono::milliseconds timeout);

// build_submission, then submit: the body of the command send_transaction. A transaction the
// service took is told to `fresh.taken`, so that its hash is known to the next one.
records::TransactionResult send_coins(std::string_view service_url, const Order& order,
                                      std::chrono::milliseconds timeout,
                                      const Freshness& fresh = {});

// `text` without Unicode white space at either end (the White_Space property).
std::string_view trim_white_space(std::string_view text);

}  // namespace wallet
