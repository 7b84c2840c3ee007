// The JSON texts exchanged with the makers' web service, a relay's balance service and the web
// interface.
//
// Readers take one whole body (exactly one JSON value, only whitespace around it) and give the
// record or a refusal, never a partial record; the three readers of bytes also refuse strings
// that are not valid UTF-8. Writers give the compact object form and cannot fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/records/errors.hpp"
#include "src/records/service_records.hpp"

namespace records {

// `balance` is read from a JSON string or a JSON number (see read_reported_balance).
Result<Balance> decode_balance(std::string_view body);
Result<TxRes> decode_tx_res(std::string_view body);
Result<MakeZipRes> decode_make_zip_res(std::string_view body);
Result<Addresses> decode_addresses(std::string_view text);
// The relay's side of the balance service, for the development network's relays.
Result<BalanceRequest> decode_balance_request(std::string_view body);

std::string encode_balance_request(const BalanceRequest& request);
// The service side of the balance reply and the relay list, for the development network.
std::string encode_balance(const Balance& balance);
std::string encode_addresses(const Addresses& addresses);
// The service side of a transaction's submission, for the development network.
std::string encode_tx_res(const TxRes& reply);
std::string encode_key_check_result(const KeyCheckResult& result);
std::string encode_generated_keys(const GeneratedKeys& keys);
// The payload of the event `relays`: a JSON array of RelayInfo objects in order.
std::string encode_relay_infos(const std::vector<RelayInfo>& relays);
std::string encode_transaction_result(const TransactionResult& result);
// The reply of send_transaction: one JSON string whose content is the result's compact JSON.
std::string encode_transaction_result_reply(const TransactionResult& result);

}  // namespace records
