// The field lists of every record, in declaration order, for the generic JSON form of
// json_record.hpp. The names are the wire and document names, letter for letter.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "src/records/block.hpp"
#include "src/records/json_record.hpp"
#include "src/records/messages.hpp"
#include "src/records/network.hpp"
#include "src/records/service_records.hpp"
#include "src/records/transaction.hpp"
#include "src/records/value_forms_json.hpp"

namespace records {

// Reading and writing both follow this list. The key "signatgure" is the wire spelling: an object
// that says "signature" is refused with "missing field `signatgure`", so the spelling cannot be
// changed on one side alone.
template <>
struct RecordShape<Sign> {
  // The name shows up in refusal texts, such as "expected struct CoinbaseData" for that record, so
  // renaming it changes what the tests compare.
  static constexpr std::string_view kName = "Sign";
  static constexpr auto kFields =
      std::make_tuple(field("signatgure", &Sign::signatgure), field("key", &Sign::key));
};

// The transaction hash covers this record's compact text, so moving, renaming or adding a field
// changes the hash of every transaction. `from` accepts free text such as "Coinbase"; `to` must
// parse as an address and refuses it.
template <>
struct RecordShape<TrxData> {
  static constexpr std::string_view kName = "TrxData";
  static constexpr auto kFields = std::make_tuple(
      field("from", &TrxData::from), field("to", &TrxData::to), field("value", &TrxData::value),
      field("fee", &TrxData::fee), field("salt", &TrxData::salt));
};

// The order is also that of the array form, [hash, data, sign, date]. Three elements are refused
// as a wrong length, and a fifth is a syntax fault.
template <>
struct RecordShape<Transaction> {
  static constexpr std::string_view kName = "Transaction";
  static constexpr auto kFields =
      std::make_tuple(field("hash", &Transaction::hash), field("data", &Transaction::data),
                      field("sign", &Transaction::sign), field("date", &Transaction::date));
};

// Positions count from 0: `relay_wallet` is 2 and `validator_fee` is 4, the numbers the document
// key lookup must give. The coinbase hash is taken over this text, so the order is fixed for that
// reason too.
template <>
struct RecordShape<CoinbaseData> {
  static constexpr std::string_view kName = "CoinbaseData";
  static constexpr auto kFields =
      std::make_tuple(field("reward", &CoinbaseData::reward), field("fees", &CoinbaseData::fees),
                      field("relay_wallet", &CoinbaseData::relay_wallet),
                      field("relay_fee", &CoinbaseData::relay_fee),
                      field("validator_fee", &CoinbaseData::validator_fee));
};

// `size` is unsigned and takes the full 64-bit range; -1 is refused as an invalid value, not as a
// wrong type.
template <>
struct RecordShape<Coinbase> {
  static constexpr std::string_view kName = "Coinbase";
  static constexpr auto kFields =
      std::make_tuple(field("hash", &Coinbase::hash), field("merkel", &Coinbase::merkel),
                      field("size", &Coinbase::size), field("data", &Coinbase::data));
};

// When several fields are missing, the refusal names the first one in this order: a header without
// `hash` and `date` reports `hash`. The eight positions, 0 for `number` to 7 for `date`, are also
// what the document key lookup returns.
template <>
struct RecordShape<Header> {
  static constexpr std::string_view kName = "Header";
  static constexpr auto kFields =
      std::make_tuple(field("number", &Header::number), field("hash", &Header::hash),
                      field("previous", &Header::previous), field("validator", &Header::validator),
                      field("relay", &Header::relay), field("merkel", &Header::merkel),
                      field("signature", &Header::signature), field("date", &Header::date));
};

// The block hash is taken over this record's text with `coinbase` first. A body received with its
// keys the other way round is therefore hashed from the rewritten text, not from the bytes that
// arrived.
template <>
struct RecordShape<Body> {
  static constexpr std::string_view kName = "Body";
  static constexpr auto kFields = std::make_tuple(field("coinbase", &Body::coinbase),
                                                  field("transactions", &Body::transactions));
};

// The header stands before the body, so in a text written here the header's own signature key is
// the first address a reader meets.
template <>
struct RecordShape<Block> {
  static constexpr std::string_view kName = "Block";
  static constexpr auto kFields =
      std::make_tuple(field("header", &Block::header), field("body", &Block::body));
};

// `waiting` is a plain integer here, so null is refused; VSync has the same field as an optional.
template <>
struct RecordShape<Validator> {
  static constexpr std::string_view kName = "Validator";
  static constexpr auto kFields =
      std::make_tuple(field("peerid", &Validator::peerid), field("wallet", &Validator::wallet),
                      field("waiting", &Validator::waiting), field("ip", &Validator::ip),
                      field("join_date", &Validator::join_date));
};

// A relay without a peer id is written with `"peerid":null`; the key is not left out.
template <>
struct RecordShape<Relay> {
  static constexpr std::string_view kName = "Relay";
  static constexpr auto kFields =
      std::make_tuple(field("peerid", &Relay::peerid), field("wallet", &Relay::wallet),
                      field("addr", &Relay::addr));
};

// `balance` is written as a JSON string that keeps its decimals, for example "2.50".
template <>
struct RecordShape<Person> {
  static constexpr std::string_view kName = "Person";
  static constexpr auto kFields =
      std::make_tuple(field("wallet", &Person::wallet), field("balance", &Person::balance),
                      field("trxs_hashes", &Person::trxs_hashes));
};

// On gossip this object sits under the tag "BlockMessage". That tag comes from the tag list of
// GossipMessage, not from kName, although the two read the same.
template <>
struct RecordShape<BlockMessage> {
  static constexpr std::string_view kName = "BlockMessage";
  static constexpr auto kFields = std::make_tuple(field("block", &BlockMessage::block),
                                                  field("next_leader", &BlockMessage::next_leader));
};

// One shape serves both protocols. The differing spellings, "Outnode" and "OutNode", belong to the
// two tag lists, so the payload is the same under either.
template <>
struct RecordShape<Outnode> {
  static constexpr std::string_view kName = "Outnode";
  static constexpr auto kFields =
      std::make_tuple(field("peerid", &Outnode::peerid), field("leader", &Outnode::leader));
};

// The tag for this payload is "SyncMessage" in both enumerations; "VSync" is the struct's name and
// never a tag. `waiting` may be none, unlike in Validator.
template <>
struct RecordShape<VSync> {
  static constexpr std::string_view kName = "VSync";
  static constexpr auto kFields =
      std::make_tuple(field("peerid", &VSync::peerid), field("msg", &VSync::msg),
                      field("wallet", &VSync::wallet), field("waiting", &VSync::waiting),
                      field("ip", &VSync::ip), field("join_date", &VSync::join_date));
};

// `wallet` is plain text here, so no address check applies to it, unlike the field of the same
// name in VSync.
template <>
struct RecordShape<RelaySync> {
  static constexpr std::string_view kName = "RelaySync";
  static constexpr auto kFields =
      std::make_tuple(field("peerid", &RelaySync::peerid), field("wallet", &RelaySync::wallet),
                      field("p2p", &RelaySync::p2p));
};

// With a single field the payload is still an object, {"peerid":"..."}, not the bare peer id.
template <>
struct RecordShape<ValidatorReq> {
  static constexpr std::string_view kName = "ValidatorReq";
  static constexpr auto kFields = std::make_tuple(field("peerid", &ValidatorReq::peerid));
};

// This is the reply. The request tagged "Handshake" carries a HandshakeRequest, which is bare text
// and has no shape of its own.
template <>
struct RecordShape<Handshake> {
  static constexpr std::string_view kName = "Handshake";
  static constexpr auto kFields = std::make_tuple(
      field("wallet", &Handshake::wallet), field("first_node", &Handshake::first_node),
      field("is_alone", &Handshake::is_alone), field("status", &Handshake::status),
      field("blocks", &Handshake::blocks));
};

// `validator` may be null or absent, so {"status":"x"} is a complete record.
template <>
struct RecordShape<ValidatorRes> {
  static constexpr std::string_view kName = "ValidatorRes";
  static constexpr auto kFields = std::make_tuple(field("validator", &ValidatorRes::validator),
                                                  field("status", &ValidatorRes::status));
};

// Marks a struct whose payload is its `text` as a bare JSON string, which is how
// {"Handshake":"handshake"} comes about. A new text request needs its own line here, placed before
// any use that would instantiate the general template.
template <>
inline constexpr bool kIsTextPayload<HandshakeRequest> = true;
template <>
inline constexpr bool kIsTextPayload<StartSyncingRequest> = true;
template <>
inline constexpr bool kIsTextPayload<ValidatorRequest> = true;

// Tags pair with the variant's alternatives by position, so index 2 is both "Outnode" and the
// Outnode struct. gossip_kind asserts the count but not the order: a new kind goes at the same
// place in both lists, and kGossipKinds grows with them.
template <>
struct EnumShape<GossipMessage> {
  static constexpr std::string_view kName = "GossipMessage";
  static constexpr std::array<std::string_view, 6> kTags = {
      "BlockMessage", "Transaction", "Outnode", "SyncMessage", "ValidatorReq", "RelaySync"};
};

// Paired with the variant by position as well. "Validator" at index 5 carries a ValidatorRequest,
// a bare text, and not the Validator record.
template <>
struct EnumShape<NodeRequest> {
  static constexpr std::string_view kName = "NodeRequest";
  static constexpr std::array<std::string_view, 6> kTags = {
      "Handshake", "Transaction", "StartSyncing", "OutNode", "SyncMessage", "Validator"};
};

// `balance` gets its own reader, which takes a JSON string or a JSON number. The amounts of
// TrxData have no such reader and refuse a number like 1.5.
template <>
struct RecordShape<Balance> {
  static constexpr std::string_view kName = "Balance";
  static constexpr auto kFields =
      std::make_tuple(field("status", &Balance::status),
                      field("balance", &Balance::balance, read_reported_balance));
};

template <>
struct RecordShape<TxRes> {
  static constexpr std::string_view kName = "TxRes";
  static constexpr auto kFields =
      std::make_tuple(field("hash", &TxRes::hash), field("status", &TxRes::status),
                      field("description", &TxRes::description));
};

template <>
struct RecordShape<MakeZipRes> {
  static constexpr std::string_view kName = "MakeZipRes";
  static constexpr auto kFields =
      std::make_tuple(field("status", &MakeZipRes::status), field("url", &MakeZipRes::url),
                      field("zip_name", &MakeZipRes::zip_name));
};

template <>
struct RecordShape<Address> {
  static constexpr std::string_view kName = "Address";
  static constexpr auto kFields =
      std::make_tuple(field("addr", &Address::addr), field("wallet", &Address::wallet));
};

// `data` is an array of Address objects, which are read through the shape above.
template <>
struct RecordShape<Addresses> {
  static constexpr std::string_view kName = "Addresses";
  static constexpr auto kFields =
      std::make_tuple(field("status", &Addresses::status), field("data", &Addresses::data));
};

template <>
struct RecordShape<BalanceRequest> {
  static constexpr std::string_view kName = "BalanceRequest";
  static constexpr auto kFields = std::make_tuple(field("wallet", &BalanceRequest::wallet),
                                                  field("request", &BalanceRequest::request));
};

template <>
struct RecordShape<RelayInfo> {
  static constexpr std::string_view kName = "RelayInfo";
  static constexpr auto kFields =
      std::make_tuple(field("id", &RelayInfo::id), field("wallet", &RelayInfo::wallet),
                      field("addr", &RelayInfo::addr), field("connected", &RelayInfo::connected),
                      field("last_seen", &RelayInfo::last_seen));
};

template <>
struct RecordShape<KeyCheckResult> {
  static constexpr std::string_view kName = "KeyCheckResult";
  static constexpr auto kFields =
      std::make_tuple(field("key", &KeyCheckResult::key), field("status", &KeyCheckResult::status));
};

// "private" and "public" are C++ keywords and cannot name members, so here the keys differ from
// the member names.
template <>
struct RecordShape<GeneratedKeys> {
  static constexpr std::string_view kName = "GeneratedKeys";
  static constexpr auto kFields = std::make_tuple(field("private", &GeneratedKeys::private_phrase),
                                                  field("public", &GeneratedKeys::public_address));
};

template <>
struct RecordShape<TransactionResult> {
  static constexpr std::string_view kName = "TransactionResult";
  static constexpr auto kFields =
      std::make_tuple(field("status", &TransactionResult::status),
                      field("description", &TransactionResult::description));
};

}  // namespace records
