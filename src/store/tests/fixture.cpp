/*
 * Builds BSON documents field by field and reads them back as records on either of two roads. An
 * appender is a closure that holds its value and writes it only when given a target document and a
 * key, so field lists can be copied, edited and nested before any BSON exists. The usual path runs
 * from a field list through document or array into wrap, which stores the value as the single
 * element "v", and on to read_on, which reads that first element. The list of record kinds ties
 * each field list to its reader, so a test can loop over kinds and roads alike.
 */
#include "src/store/tests/fixture.hpp"

#include <algorithm>

#include "src/records/value_forms_json.hpp"
#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/raw_readers.hpp"

namespace store::testing {
namespace {

// libbson takes key lengths as int. Passing the length explicitly matters because a string_view
// need not end in a NUL byte.
int length_of(std::string_view key) {
  return static_cast<int>(key.size());
}

}  // namespace

// Reads two digits per byte, so "0a1f" gives 10 and 31. The bound i + 1 < size leaves out a last
// digit without a partner, and empty input gives an empty vector. std::stoi throws on a pair it
// can't parse at all.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string signature_hex() {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The high digit comes from i >> 4 and the low one from i & 0xf: 42 gives 2 and 10, hence "2a".
  // Both stay below 16, within kHex.
  for (int i = 0; i < 64; ++i) {
    out += kHex[i >> 4];
    out += kHex[i & 0xf];
  }
  return out;
}

// The closure owns a copy of the string, so it may run long after this call returns, and more than
// once. The byte length is passed along, so a NUL inside the value doesn't cut it short.
Append text(std::string value) {
  return [value](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_utf8(doc, key.data(), length_of(key), value.data(), static_cast<int>(value.size()));
  };
}
Append int32(std::int32_t value) {
  return [value](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_int32(doc, key.data(), length_of(key), value);
  };
}
Append int64(std::int64_t value) {
  return [value](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_int64(doc, key.data(), length_of(key), value);
  };
}
Append real(double value) {
  return [value](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_double(doc, key.data(), length_of(key), value);
  };
}
Append boolean(bool value) {
  return [value](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_bool(doc, key.data(), length_of(key), value);
  };
}
Append null() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_null(doc, key.data(), length_of(key));
  };
}
Append binary(std::uint8_t subtype, std::vector<std::uint8_t> bytes) {
  return [subtype, bytes](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_binary(doc, key.data(), length_of(key), static_cast<bson_subtype_t>(subtype),
                       bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  };
}
// Exactly twelve bytes are read when the appender runs, not when it is made. The vector must hold
// at least that many; further bytes are ignored.
Append object_id(std::vector<std::uint8_t> twelve_bytes) {
  return [twelve_bytes](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_oid_t oid;
    std::copy_n(twelve_bytes.begin(), 12, oid.bytes);
    bson_append_oid(doc, key.data(), length_of(key), &oid);
  };
}
// BSON dates count milliseconds since the Unix epoch in 64 bits, so this fixed value falls in
// November 2023.
Append date_time() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_date_time(doc, key.data(), length_of(key), 1700000000000);
  };
}
Append timestamp() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_timestamp(doc, key.data(), length_of(key), 5, 1);
  };
}
Append regex() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_regex(doc, key.data(), length_of(key), "^a", "i");
  };
}
Append db_pointer() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "0123456789abcdef01234567");
    bson_append_dbpointer(doc, key.data(), length_of(key), "Blocks", &oid);
  };
}
Append code() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_code(doc, key.data(), length_of(key), "x = 1");
  };
}
Append code_with_scope() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    // BCON_NEW allocates a document that the caller owns. Appending copies its bytes into doc, so
    // it can be destroyed right afterwards, and must be, or each run of the appender leaks one.
    bson_t* scope = BCON_NEW("x", BCON_INT32(1));
    bson_append_code_with_scope(doc, key.data(), length_of(key), "x", scope);
    bson_destroy(scope);
  };
}
Append symbol() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_symbol(doc, key.data(), length_of(key), "sym", 3);
  };
}
Append undefined() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_undefined(doc, key.data(), length_of(key));
  };
}
Append min_key() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_minkey(doc, key.data(), length_of(key));
  };
}
Append max_key() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_append_maxkey(doc, key.data(), length_of(key));
  };
}
Append decimal128() {
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_decimal128_t value;
    bson_decimal128_from_string("1.5", &value);
    bson_append_decimal128(doc, key.data(), length_of(key), &value);
  };
}
// Nesting works by recursion: each field's appender gets the child as its target and may itself
// open a further document.
Append document(Fields fields) {
  return [fields](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_t child;
    // The child writes straight into the parent's buffer. Until the matching end call, nothing may
    // be appended to the parent itself, and only that call completes the nested document.
    bson_append_document_begin(doc, key.data(), length_of(key), &child);
    for (const auto& field : fields) {
      field.append(Sink{&child}, field.key);
    }
    bson_append_document_end(doc, &child);
  };
}
// A BSON array is stored as a document whose keys are the decimal positions "0", "1" and so on,
// which is why the loop makes its keys from the index. An empty list gives an empty array.
Append array(std::vector<Append> items) {
  return [items](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    bson_t child;
    bson_append_array_begin(doc, key.data(), length_of(key), &child);
    for (std::size_t i = 0; i < items.size(); ++i) {
      items[i](Sink{&child}, std::to_string(i));
    }
    bson_append_array_end(doc, &child);
  };
}
Append bad_utf8_text() {
  // libbson writes the bytes as given; only readers check them.
  return [](Sink sink, std::string_view key) {
    bson_t* doc = sink.doc;
    // The byte 0xff occurs in no UTF-8 sequence, so the text is invalid whatever stands around it.
    // The cast is needed because 0xff doesn't fit a signed char in a braced initializer.
    const char bytes[] = {'a', static_cast<char>(0xff), 'b'};
    bson_append_utf8(doc, key.data(), length_of(key), bytes, 3);
  };
}

// The spelling of "signatgure" is part of the stored form. with and without compare keys exactly,
// and record_kinds repeats this key as the first field, so they must change together.
Fields sign_fields() {
  return {{"signatgure", text(signature_hex())}, {"key", text(std::string(kAlice))}};
}
// The salt is an Int32, unlike the integers in the header, coinbase and validator lists, which are
// Int64. Amounts are stored as text.
Fields trx_data_fields() {
  return {{"from", text("Coinbase")},
          {"to", text(std::string(kAlice))},
          {"value", text("1.500000000000")},
          {"fee", text("0.010000000000")},
          {"salt", int32(7)}};
}
Fields transaction_fields() {
  return {{"hash", text("ab12")},
          {"data", document(trx_data_fields())},
          {"sign", document(sign_fields())},
          {"date", text("2024-01-02T03:04:05+00:00")}};
}
Fields coinbase_data_fields() {
  return {{"reward", document(transaction_fields())},
          {"fees", text("0.000000000000")},
          {"relay_wallet", text(std::string(kOtherWallet))},
          {"relay_fee", document(transaction_fields())},
          {"validator_fee", document(transaction_fields())}};
}
// The size is fixed at 1 and doesn't follow the number of transactions body_fields is asked for;
// it agrees with that function's default.
Fields coinbase_fields() {
  return {{"hash", text("cb")},
          {"merkel", text("mk")},
          {"size", int64(1)},
          {"data", document(coinbase_data_fields())}};
}
// The same transaction is repeated, so all entries share the hash "ab12". Zero gives an empty
// array. The count must not be negative, since the cast would turn it into a huge size.
Fields body_fields(int transactions) {
  std::vector<Append> items(static_cast<std::size_t>(transactions), document(transaction_fields()));
  return {{"coinbase", document(coinbase_fields())}, {"transactions", array(items)}};
}
// The date here is written in another form than in the transactions and validators: a space and
// "UTC" instead of "T" and an offset.
Fields header_fields() {
  return {{"number", int64(1)},
          {"hash", text("h1")},
          {"previous", text("This Is The Genesis Block")},
          {"validator", text(std::string(kPeer))},
          {"relay", text(std::string(kRelayPeer))},
          {"merkel", text("m1")},
          {"signature", document(sign_fields())},
          {"date", text("2024-01-02 03:04:05 UTC")}};
}
// Only the number varies. The hash stays "h1" for every block built here, so two of them can't
// both be stored under a unique hash index; sample_block gives each number its own hash.
Fields block_fields(std::int64_t number) {
  return {{"header", document(with(header_fields(), "number", int64(number)))},
          {"body", document(body_fields())}};
}
Fields relay_fields() {
  return {{"peerid", text(std::string(kRelayPeer))},
          {"wallet", text("any wallet text")},
          {"addr", text("/ip4/127.0.0.1/tcp/4001")}};
}
Fields validator_fields() {
  return {{"peerid", text(std::string(kPeer))},
          {"wallet", text(std::string(kAlice))},
          {"waiting", int64(3)},
          {"ip", text("127.0.0.1")},
          {"join_date", text("2024-01-02T03:04:05+00:00")}};
}
Fields person_fields() {
  return {{"wallet", text(std::string(kAlice))},
          {"balance", text("12.5")},
          {"trxs_hashes", array({text("t1"), text("t2")})}};
}

// Drops the keys and keeps the order, since in an array form the position alone tells which field
// a value belongs to. Passed to array, the values of sign_fields end up under "0" and "1".
std::vector<Append> values_of(const Fields& fields) {
  std::vector<Append> out;
  for (const auto& field : fields) {
    out.push_back(field.append);
  }
  return out;
}

// Works on its own copy and keeps the field's position. A key that isn't in the list changes
// nothing and raises no error, so a misspelt one leaves the valid list. The value is moved into
// its field, so the key should occur once.
Fields with(Fields fields, std::string_view key, Append value) {
  for (auto& field : fields) {
    if (field.key == key) {
      field.append = std::move(value);
    }
  }
  return fields;
}

Fields without(Fields fields, std::string_view key) {
  std::erase_if(fields, [key](const Field& field) { return field.key == key; });
  return fields;
}

Fields reversed(Fields fields) {
  std::reverse(fields.begin(), fields.end());
  return fields;
}

// Elements are written in list order, and a key listed twice is written twice, because libbson
// doesn't check for duplicates. This lets tests build documents with repeated fields.
Bson build(const Fields& fields) {
  Bson doc;
  for (const auto& field : fields) {
    field.append(Sink{doc.get()}, field.key);
  }
  return doc;
}

Bson wrap(const Append& value) {
  return build({{"v", value}});
}

const char* road_name(Road road) {
  return road == Road::kRaw ? "raw" : "decoded";
}

namespace {

// The readers of each record on the two roads.
template <class Record>
struct Roads;
// The general template is only declared, so asking for a record without a specialization fails to
// compile.
template <>
struct Roads<records::Block> {
  static constexpr auto kDecoded = &read_block_document;
  static constexpr auto kRaw = &read_block_element;
};
template <>
struct Roads<records::Header> {
  static constexpr auto kDecoded = &read_header_document;
  static constexpr auto kRaw = &read_header_element;
};
template <>
struct Roads<records::Body> {
  static constexpr auto kDecoded = &read_body_document;
  static constexpr auto kRaw = &read_body_element;
};
template <>
struct Roads<records::Coinbase> {
  static constexpr auto kDecoded = &read_coinbase_document;
  static constexpr auto kRaw = &read_coinbase_element;
};
template <>
struct Roads<records::CoinbaseData> {
  static constexpr auto kDecoded = &read_coinbase_data_document;
  static constexpr auto kRaw = &read_coinbase_data_element;
};
template <>
struct Roads<records::Transaction> {
  static constexpr auto kDecoded = &read_transaction_document;
  static constexpr auto kRaw = &read_transaction_element;
};
template <>
struct Roads<records::TrxData> {
  static constexpr auto kDecoded = &read_trx_data_document;
  static constexpr auto kRaw = &read_trx_data_element;
};
template <>
struct Roads<records::Sign> {
  static constexpr auto kDecoded = &read_sign_document;
  static constexpr auto kRaw = &read_sign_element;
};
// No kRaw is given here or for the two records below. read_on detects that absence at compile
// time, so adding the member is enough to make it take the raw road.
template <>
struct Roads<records::Relay> {
  static constexpr auto kDecoded = &read_relay_document;
};
template <>
struct Roads<records::Validator> {
  static constexpr auto kDecoded = &read_validator_document;
};
template <>
struct Roads<records::Person> {
  static constexpr auto kDecoded = &read_person_document;
};

}  // namespace

// Expects a document made by wrap: both roads take the first element without looking at its key.
// An error from decoding the whole document is handed on unchanged, before any record reader runs.
template <class Record>
std::expected<Record, ReadError> read_on(Road road, const Bson& wrapped) {
  if (road == Road::kDecoded) {
    auto decoded = decode_document(wrapped.bytes());
    if (!decoded) {
      return std::unexpected(decoded.error());
    }
    return Roads<Record>::kDecoded(std::move(decoded->entries.at(0).value));
  }
  // The test must be made at compile time. With a plain if, the branch naming kRaw would have to
  // compile for Relay, Validator and Person too, which have no such member.
  if constexpr (requires { Roads<Record>::kRaw; }) {
    bson_iter_t iter;
    bson_iter_init(&iter, wrapped.get());
    // A fresh iterator stands before the first element, so one step is needed before it can be
    // read. It points into the buffer of wrapped, which must stay alive and unchanged during the
    // read.
    bson_iter_next(&iter);
    return Roads<Record>::kRaw(RawElement(iter));
  } else {
    // The road is a run-time value, so a raw read of a record without that road still compiles and
    // is answered with an error.
    return std::unexpected(malformed("no raw road for this record"));
  }
}

// The template's body is in this source file while the header only declares it, so each record
// needs an instantiation here or callers fail to link. A new record needs its Roads specialization
// as well.
template std::expected<records::Block, ReadError> read_on(Road, const Bson&);
template std::expected<records::Header, ReadError> read_on(Road, const Bson&);
template std::expected<records::Body, ReadError> read_on(Road, const Bson&);
template std::expected<records::Coinbase, ReadError> read_on(Road, const Bson&);
template std::expected<records::CoinbaseData, ReadError> read_on(Road, const Bson&);
template std::expected<records::Transaction, ReadError> read_on(Road, const Bson&);
template std::expected<records::TrxData, ReadError> read_on(Road, const Bson&);
template std::expected<records::Sign, ReadError> read_on(Road, const Bson&);
template std::expected<records::Relay, ReadError> read_on(Road, const Bson&);
template std::expected<records::Validator, ReadError> read_on(Road, const Bson&);
template std::expected<records::Person, ReadError> read_on(Road, const Bson&);

namespace {

// Hides the record type behind one function signature, so that readers of different records fit in
// one list. The record read is dropped; only the refusal's message, or nothing, comes back.
template <class Record>
std::function<Outcome(Road, const Bson&)> reader() {
  return [](Road road, const Bson& doc) { return outcome_of(read_on<Record>(road, doc)); };
}

}  // namespace

// These entries are kept in step by hand. The count in each length text equals the size of its
// field list, such as 8 for header_fields, and the flag must say whether Roads has a kRaw for the
// record: roads_of goes by the flag alone, and a wrong true would make raw reads come back as
// errors.
std::vector<RecordKind> record_kinds() {
  return {
      {"Block", "struct Block", "struct Block with 2 elements", "header", block_fields(), true,
       reader<records::Block>()},
      {"Header", "struct Header", "struct Header with 8 elements", "number", header_fields(), true,
       reader<records::Header>()},
      {"Body", "struct Body", "struct Body with 2 elements", "coinbase", body_fields(), true,
       reader<records::Body>()},
      {"Coinbase", "struct Coinbase", "struct Coinbase with 4 elements", "hash", coinbase_fields(),
       true, reader<records::Coinbase>()},
      {"CoinbaseData", "struct CoinbaseData", "struct CoinbaseData with 5 elements", "reward",
       coinbase_data_fields(), true, reader<records::CoinbaseData>()},
      {"Transaction", "struct Transaction", "struct Transaction with 4 elements", "hash",
       transaction_fields(), true, reader<records::Transaction>()},
      {"TrxData", "struct TrxData", "struct TrxData with 5 elements", "from", trx_data_fields(),
       true, reader<records::TrxData>()},
      {"Sign", "struct Sign", "struct Sign with 2 elements", "signatgure", sign_fields(), true,
       reader<records::Sign>()},
      {"Relay", "struct Relay", "struct Relay with 3 elements", "wallet", relay_fields(), false,
       reader<records::Relay>()},
      {"Validator", "struct Validator", "struct Validator with 5 elements", "peerid",
       validator_fields(), false, reader<records::Validator>()},
      {"Person", "struct Person", "struct Person with 3 elements", "wallet", person_fields(), false,
       reader<records::Person>()},
  };
}

std::vector<Road> roads_of(const RecordKind& kind) {
  if (kind.has_raw_road) {
    return {Road::kDecoded, Road::kRaw};
  }
  return {Road::kDecoded};
}

// "key:type" for every element of a document in order, nested documents and arrays in
// brackets, so one string shows the whole shape.
namespace {

// Takes an iterator that hasn't been advanced yet and works on a copy. The fields of a person give
// "wallet:str,balance:str,trxs_hashes:[0:str,1:str]": array positions show up as keys. An empty
// document gives an empty string, or a bare pair of brackets when nested. Types without a case of
// their own, such as doubles and booleans, all read "other".
std::string shape_of_iter(const bson_iter_t& first) {
  bson_iter_t iter = first;
  std::string out;
  while (bson_iter_next(&iter)) {
    if (!out.empty()) out += ",";
    out += bson_iter_key(&iter);
    out += ":";
    switch (bson_iter_type(&iter)) {
      case BSON_TYPE_UTF8:
        out += "str";
        break;
      case BSON_TYPE_INT32:
        out += "i32";
        break;
      case BSON_TYPE_INT64:
        out += "i64";
        break;
      case BSON_TYPE_NULL:
        out += "null";
        break;
      case BSON_TYPE_DOCUMENT:
      case BSON_TYPE_ARRAY: {
        bson_iter_t child;
        // The child iterator starts before its first element, which is the state the recursive
        // call expects.
        bson_iter_recurse(&iter, &child);
        out += bson_iter_type(&iter) == BSON_TYPE_ARRAY ? "[" : "{";
        out += shape_of_iter(child);
        out += bson_iter_type(&iter) == BSON_TYPE_ARRAY ? "]" : "}";
        break;
      }
      default:
        out += "other";
        break;
    }
  }
  return out;
}

}  // namespace

std::string shape_of(const bson_t* doc) {
  bson_iter_t iter;
  bson_iter_init(&iter, doc);
  return shape_of_iter(iter);
}

// Builds the record directly, without BSON. The decoded constants are dereferenced unchecked, so
// each must stay valid for its decoder. The transaction count must not be negative: the size field
// would wrap around while the loop added nothing.
records::Block sample_block(std::int64_t number, int transactions) {
  const auto wallet = *records::decode_wallet_address(kAlice);
  const auto relay_wallet = *records::decode_wallet_address(kOtherWallet);
  const auto signature = *records::decode_signature_text(signature_hex());
  auto transaction = [&](int i) {
    records::Transaction t;
    // The hash joins block number and index, so it differs within a block and between blocks:
    // index 0 of block 5 is "tx-5-0". The index also serves as the salt.
    t.hash = "tx-" + std::to_string(number) + "-" + std::to_string(i);
    t.data = {"Coinbase", wallet, *records::parse_amount_text("1.500000000000"),
              *records::parse_amount_text("0.010000000000"), i};
    t.sign = {signature, wallet};
    t.date = "2024-01-02T03:04:05+00:00";
    return t;
  };
  records::Block block;
  // Blocks with consecutive numbers form a chain: number 2 has the hash "hash-2" and names
  // "hash-1" as its previous one, while number 1 carries the genesis text instead. The values are
  // matched to members by position, so their order must follow the declaration of the header.
  block.header = {number,
                  "hash-" + std::to_string(number),
                  number == 1 ? "This Is The Genesis Block" : "hash-" + std::to_string(number - 1),
                  *p2p::PeerId::from_text(kPeer),
                  *p2p::PeerId::from_text(kRelayPeer),
                  "merkel-" + std::to_string(number),
                  {signature, wallet},
                  "2024-01-02T03:04:05+00:00"};
  // The three coinbase transactions use the indexes -1, -2 and -3, which keeps their hashes apart
  // from those in the body, numbered from 0.
  block.body.coinbase = {"coinbase-" + std::to_string(number),
                         "merkel",
                         static_cast<std::uint64_t>(transactions),
                         {transaction(-1), *records::parse_amount_text("0.000000000000"),
                          relay_wallet, transaction(-2), transaction(-3)}};
  for (int i = 0; i < transactions; ++i) {
    block.body.transactions.push_back(transaction(i));
  }
  return block;
}

}  // namespace store::testing
