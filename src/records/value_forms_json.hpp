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

#include <string>
#include <string_view>

#include "src/records/errors.hpp"
#include "src/records/json_reader.hpp"
#include "src/records/json_writer.hpp"
#include "src/records/messages.hpp"
#include "src/records/value_forms.hpp"

namespace records {

// Parsers of the value texts, for every reader of JSON or documents (errors are kValueForm,
// except a malformed peer id, which is kInvalidValue of "valid peer id").
Result<Signature> decode_signature_text(std::string_view text);
Result<WalletAddress> decode_wallet_address(std::string_view text);
Result<Amount> parse_amount_text(std::string_view text);
Result<PeerId> decode_peer_id_text(std::string_view text);

std::string signature_text(const Signature& signature);
std::string wallet_address_text(const WalletAddress& address);
std::string peer_id_text(const PeerId& peer_id);

Status read_value(JsonReader& reader, PeerId& out);
Status read_value(JsonReader& reader, WalletAddress& out);
Status read_value(JsonReader& reader, Signature& out);
Status read_value(JsonReader& reader, Amount& out);
Status read_value(JsonReader& reader, YesNo& out);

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
