/*
 * Turns the records of the web service, the balance service and the web interface to and from JSON
 * text. Their wallets are plain strings, so the general reader and writer do for them;
 * record_shapes.hpp supplies the keys and their order.
 */
#include "src/records/service_json.hpp"

#include "src/records/record_shapes.hpp"

namespace records {

Result<Balance> decode_balance(std::string_view body) {
  return read_whole<Balance>(body);
}
Result<TxRes> decode_tx_res(std::string_view body) {
  return read_whole<TxRes>(body);
}
Result<MakeZipRes> decode_make_zip_res(std::string_view body) {
  return read_whole<MakeZipRes>(body);
}
Result<Addresses> decode_addresses(std::string_view text) {
  return read_whole<Addresses>(text);
}

Result<BalanceRequest> decode_balance_request(std::string_view body) {
  return read_whole<BalanceRequest>(body);
}

std::string encode_balance_request(const BalanceRequest& request) {
  return write_whole(request);
}
std::string encode_balance(const Balance& balance) {
  return write_whole(balance);
}
std::string encode_addresses(const Addresses& addresses) {
  return write_whole(addresses);
}
std::string encode_tx_res(const TxRes& reply) {
  return write_whole(reply);
}
std::string encode_key_check_result(const KeyCheckResult& result) {
  return write_whole(result);
}
std::string encode_generated_keys(const GeneratedKeys& keys) {
  return write_whole(keys);
}
std::string encode_relay_infos(const std::vector<RelayInfo>& relays) {
  return write_whole(relays);
}
std::string encode_transaction_result(const TransactionResult& result) {
  return write_whole(result);
}

// Encodes twice: the record becomes JSON text, then that text becomes a quoted, escaped string.
// {"status":"error"} inside it reads {\"status\":\"error\"}, so a receiver has to parse twice to
// reach the fields.
std::string encode_transaction_result_reply(const TransactionResult& result) {
  std::string reply;
  write_json_string(reply, encode_transaction_result(result));
  return reply;
}

}  // namespace records
