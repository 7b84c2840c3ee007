// Hand-built BSON for the store's tests: element appenders for every element type, the valid
// field lists of each stored record (to be changed one field at a time), both reading roads
// behind one call, and every record kind with its description texts, read on each of its roads.
#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/read_error.hpp"

namespace store::testing {

inline constexpr std::string_view kAlice = "5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY";
inline constexpr std::string_view kOtherWallet = "5C4iA2und8WV6mbvTBYupm2eZwtxk3wCYUM2SFHXSyQuapGp";
inline constexpr std::string_view kPeer = "12D3KooW9tJMax94Lrqw7Y5Qw36viGQAS2gTEPQ5Wg1vTk7xPfQs";
inline constexpr std::string_view kPeerBytesHex =
    "0024080112200102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
inline constexpr std::string_view kRelayPeer = "QmVMMKg3r23SLroK7LTp67W5wb77whTbG8wycPbPGejC7H";

std::vector<std::uint8_t> from_hex(std::string_view hex);
// 128 hexadecimal digits: the bytes 0, 1, ..., 63.
std::string signature_hex();

// The document an element is appended to (bson_t itself carries an alignment attribute that a
// template argument cannot keep).
struct Sink {
  bson_t* doc;
};
// A libbson document built by hand, owned.
class Bson {
 public:
  Bson() : doc_(bson_new()) {}
  Bson(Bson&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}
  Bson& operator=(Bson&& other) noexcept {
    std::swap(doc_, other.doc_);
    return *this;
  }
  Bson(const Bson&) = delete;
  Bson& operator=(const Bson&) = delete;
  ~Bson() {
    if (doc_ != nullptr) {
      bson_destroy(doc_);
    }
  }

  bson_t* get() { return doc_; }
  const bson_t* get() const { return doc_; }
  std::span<const std::uint8_t> bytes() const { return {bson_get_data(doc_), doc_->len}; }

 private:
  bson_t* doc_;
};

// Appends one element under the given key.
using Append = std::function<void(Sink, std::string_view)>;
struct Field {
  std::string key;
  Append append;
};
using Fields = std::vector<Field>;

Append text(std::string value);
Append int32(std::int32_t value);
Append int64(std::int64_t value);
Append real(double value);
Append boolean(bool value);
Append null();
Append binary(std::uint8_t subtype, std::vector<std::uint8_t> bytes);
Append object_id(std::vector<std::uint8_t> twelve_bytes = std::vector<std::uint8_t>(12, 7));
Append date_time();
Append timestamp();
Append regex();
Append db_pointer();
Append code();
Append code_with_scope();
Append symbol();
Append undefined();
Append min_key();
Append max_key();
Append decimal128();
Append document(Fields fields);
Append array(std::vector<Append> items);
// A String whose bytes are not UTF-8.
Append bad_utf8_text();

// The valid fields of each record in declaration order, with the values described above.
Fields sign_fields();
Fields trx_data_fields();
Fields transaction_fields();
Fields coinbase_data_fields();
Fields coinbase_fields();
Fields body_fields(int transactions = 1);
Fields header_fields();
Fields block_fields(std::int64_t number = 1);
Fields relay_fields();
Fields validator_fields();
Fields person_fields();

// The values of `fields` in order, for an array form.
std::vector<Append> values_of(const Fields& fields);
Fields with(Fields fields, std::string_view key, Append value);
Fields without(Fields fields, std::string_view key);
Fields reversed(Fields fields);

Bson build(const Fields& fields);
// A document whose one element "v" is `value`.
Bson wrap(const Append& value);

enum class Road { kDecoded, kRaw };
const char* road_name(Road road);

// Reads the element "v" of `wrapped` as the record on the given road. Relay, Validator and
// Person have the decoded road only.
template <class Record>
std::expected<Record, ReadError> read_on(Road road, const Bson& wrapped);

// What a read gave: the message of its refusal, or nothing for success.
using Outcome = std::optional<std::string>;

template <class Record>
Outcome outcome_of(const std::expected<Record, ReadError>& read) {
  if (read) {
    return std::nullopt;
  }
  return read.error().message;
}

// One stored record kind: its name, the texts its refusals describe it by, its first field, its
// valid fields, and its read on a road of the element "v" of a document.
struct RecordKind {
  std::string name;
  std::string type_text;
  std::string length_text;
  std::string first_field;
  Fields valid;
  bool has_raw_road;
  std::function<Outcome(Road, const Bson&)> read;
};

// Every stored record kind.
std::vector<RecordKind> record_kinds();
// The roads `kind` is read on: the decoded road, and the raw road where it has one.
std::vector<Road> roads_of(const RecordKind& kind);

// "key:type" for every element of a document in order (types str, i32, i64, null, other),
// nested documents in braces and arrays in brackets, so one text shows the whole shape.
std::string shape_of(const bson_t* doc);

// A complete block numbered `number` with `transactions` transactions.
records::Block sample_block(std::int64_t number, int transactions);

}  // namespace store::testing
