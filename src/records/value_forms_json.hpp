// The JSON forms of the value forms of value_forms.hpp and of YesNo, and the text parsers that
// the document readers of the chain store share with them.
//
// Each reader takes the value at the reader's position:
// - peer id: a JSON string holding the base58 text of a multihash with code 0x12 (digest of at
//   most 64 bytes) or 0x00 (at most 42); another string is an invalid value and a non-string
//   an invalid type, both of "valid peer id";
// - wallet address: a JSON string holding an SS58 address of a 32-byte key in version 42 or
//   another listed version (never 46 or 47); the version is dropped. A bad text is refused with
//   the SS58 codec's message (kValueForm); a non-string is an invalid type of "a string";
// - signature: a JSON string, an optional "0x" prefix (lower-case x) and hexadecimal digits of
//   either case that decode to exactly 64 bytes; refused with the hexadecimal decoder's message
//   or kSignatureBadLength (kValueForm); a non-string is an invalid type of "a string";
// - amount: only a JSON string holding a decimal text (platform/decimal's parse, which keeps
//   the text's scale); a JSON number is an invalid type of "a string";
// - YesNo: "Yes", "No", {"Yes":null} or {"No":null}.
// Writers give the canonical texts: base58, SS58 with version 42, 128 lowercase hexadecimal
// digits, the decimal text at the amount's own scale, "Yes"/"No".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/crypto/blake2b.hpp"
#include "platform/crypto/ss58.hpp"
#include "src/records/errors.hpp"
#include "src/records/json_reader.hpp"
#include "src/records/json_record.hpp"
#include "src/records/json_writer.hpp"
#include "src/records/messages.hpp"
#include "src/records/value_forms.hpp"

namespace records {

template <>
struct BlankValue<PeerId> {
  static PeerId make() { return unset_peer_id(); }
};

// Parsers of the value texts, for every reader of JSON or documents (errors are kValueForm,
// except a malformed peer id, which is kInvalidValue of "valid peer id").
Result<Signature> decode_signature_text(std::string_view text);
Result<WalletAddress> decode_wallet_address(std::string_view text);
Result<Amount> parse_amount_text(std::string_view text);
Result<PeerId> decode_peer_id_text(std::string_view text);

class PendingAddresses;
// decode_wallet_address for readers that compare checksums several at once: with `pending`
// given, everything but the checksum is checked here and the checksum left in `pending`, whose
// holder settles it before handing out what it read.
Result<WalletAddress> read_wallet_address_text(std::string_view text, PendingAddresses* pending);

std::string signature_text(const Signature& signature);
std::string wallet_address_text(const WalletAddress& address);
std::string peer_id_text(const PeerId& peer_id);

Status read_value(JsonReader& reader, PeerId& out);
Status read_value(JsonReader& reader, WalletAddress& out);
Status read_value(JsonReader& reader, Signature& out);
Status read_value(JsonReader& reader, Amount& out);
Status read_value(JsonReader& reader, YesNo& out);

// Wallet addresses read whose checksums are still to be compared: read_value of an address
// checks everything else at once and leaves the checksum here, so that several are hashed side
// by side. A reader that holds addresses here settles them (`check`) before it hands out a
// value or a refusal: a failing checksum stood before whatever else the reader met after it, so
// its refusal is the reader's first.
class PendingAddresses {
 public:
  // Holds `address`; once as many are held as are hashed side by side, compares them all.
  // Fails with the refusal of the first that fails.
  Status add(const crypto::Ss58Unchecked& address);
  // Compares every address still held, in the order read: the refusal of the first that fails.
  Status check();

 private:
  std::array<crypto::Ss58Unchecked, crypto::kBlake2bLanes> held_;
  std::size_t count_ = 0;
};

// read_whole, with the checksums of the wallet addresses read compared side by side: how every
// reader of records that may hold addresses reads them.
template <typename T>
Result<T> read_whole_with_addresses(std::string_view input) {
  PendingAddresses pending;
  JsonReader reader(input, &pending);
  T value = BlankValue<T>::make();
  const Status read = read_value(reader, value);
  if (Status checked = pending.check(); !checked) return std::unexpected(checked.error());
  if (!read) return std::unexpected(read.error());
  if (Status s = reader.finish(); !s) return std::unexpected(s.error());
  return value;
}

// The texts of the wallet addresses of one value about to be written, in writing order, their
// checksums computed side by side (several BLAKE2b-512 inputs at once) before the writing starts.
// write_value of an address takes its text from here when it is the next one prepared and was
// prepared for that very address, and computes it otherwise.
class PreparedAddresses {
 public:
  void add(const WalletAddress& address) { owners_.push_back(&address); }
  // Computes the texts of every address added.
  void prepare();
  const crypto::Ss58Text* take(const WalletAddress& address) {
    if (next_ == texts_.size() || owners_[next_] != &address) return nullptr;
    return &texts_[next_++];
  }

 private:
  std::vector<const WalletAddress*> owners_;
  std::vector<crypto::Ss58Text> texts_;
  std::size_t next_ = 0;
};

// Adds the wallet addresses of `value` to `prepared` in the order write_value writes them.
template <typename T>
void gather_addresses(const T& value, PreparedAddresses& prepared);
inline void gather_addresses(const WalletAddress& address, PreparedAddresses& prepared) {
  prepared.add(address);
}
template <typename T>
void gather_addresses(const std::optional<T>& value, PreparedAddresses& prepared);
template <typename T>
void gather_addresses(const std::vector<T>& list, PreparedAddresses& prepared);
template <Record T>
void gather_addresses(const T& record, PreparedAddresses& prepared);
template <TaggedEnum T>
void gather_addresses(const T& message, PreparedAddresses& prepared);

// Values of other kinds hold no address.
template <typename T>
void gather_addresses(const T&, PreparedAddresses&) {}
template <typename T>
void gather_addresses(const std::optional<T>& value, PreparedAddresses& prepared) {
  if (value) gather_addresses(*value, prepared);
}
template <typename T>
void gather_addresses(const std::vector<T>& list, PreparedAddresses& prepared) {
  for (const T& item : list) gather_addresses(item, prepared);
}
template <Record T>
void gather_addresses(const T& record, PreparedAddresses& prepared) {
  std::apply([&](const auto&... f) { (gather_addresses(record.*(f.member), prepared), ...); },
             RecordShape<T>::kFields);
}
template <TaggedEnum T>
void gather_addresses(const T& message, PreparedAddresses& prepared) {
  std::visit(
      [&](const auto& payload) {
        if constexpr (!kIsTextPayload<std::remove_cvref_t<decltype(payload)>>) {
          gather_addresses(payload, prepared);
        }
      },
      message.value);
}

// Appends the compact JSON of `value` to `out`, its wallet addresses prepared first: how every
// writer of records that may hold addresses writes them.
template <typename T>
void write_with_addresses(std::string& out, const T& value) {
  PreparedAddresses prepared;
  gather_addresses(value, prepared);
  prepared.prepare();
  JsonWriter writer(out, &prepared);
  write_value(writer, value);
}

// write_whole's text, its wallet addresses prepared first.
template <typename T>
std::string write_whole_with_addresses(const T& value) {
  std::string out;
  out.reserve(128);
  write_with_addresses(out, value);
  return out;
}

void write_value(JsonWriter& writer, const PeerId& peer_id);
void write_value(JsonWriter& writer, const WalletAddress& address);
void write_value(JsonWriter& writer, const Signature& signature);
void write_value(JsonWriter& writer, const Amount& amount);
void write_value(JsonWriter& writer, YesNo value);

// The `balance` of a relay's balance reply, which relays also send as a JSON number:
// - a JSON string: an amount text, else scientific notation by platform/decimal's
//   parse_scientific;
// - an integer that fits in 64 bits: exactly, at scale 0;
// - any other number: the nearest double, then its shortest decimal text that reads back to
//   that double (so 0.1 gives exactly 0.1), refused when the decimal type cannot hold it.
Status read_reported_balance(JsonReader& reader, Amount& out);

}  // namespace records
