/*
 * Turns peer ids, wallet addresses, signatures, amounts and YesNo into JSON strings and back. For
 * the first four, read_value takes a string from the reader, passes it to the matching text
 * decoder and sets `out` after that has succeeded. Wallet addresses have a batched road in each
 * direction: a reader may hold a PendingAddresses that puts off their check, and a writer a
 * PreparedAddresses with texts made beforehand. PendingAddresses checks by itself just when it is
 * full, so whoever owns it must call check() after the last address.
 */
#include "src/records/value_forms_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "platform/crypto/hex.hpp"
#include "platform/crypto/ss58.hpp"
#include "src/records/json_record.hpp"
#include "src/records/value_kinds.hpp"

namespace records {
namespace {

constexpr std::uint16_t kWalletVersion = 42;

Error value_form_error(std::string_view text) {
  return Error{ErrorKind::kValueForm, std::string(text)};
}

// Reads a JSON string for a value form; a non-string is an invalid type of `expected`.
Result<std::string_view> read_form_text(JsonReader& reader, std::string_view expected) {
  if (reader.peek() != '"') return std::unexpected(invalid_type(reader, expected));
  return reader.read_string();
}

// A JSON number with a fraction or an exponent, or an integer beyond 64 bits: through the
// nearest double and its shortest round-trip text.
Result<Amount> amount_from_floating(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both conditions are needed: from_chars stops quietly at the first character it cannot use, and
  // reports a number beyond a double, such as 1e400, through ec.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(value_form_error(error_text::kBalanceOutOfRange));
  }
  // Fixed notation writes no exponent, so decimal::parse gets plain digits: 1e2 becomes 100 and
  // 1e-3 becomes 0.001. The largest double needs 309 digits and the smallest ones about 325
  // characters, so 400 hold either with its sign.
  char buffer[400];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc())
    return std::unexpected(value_form_error(error_text::kBalanceOutOfRange));
  // A double reaches further than an Amount: 1e300 gets this far as 301 digits and is refused
  // here.
  auto amount =
      decimal::parse(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)));
  if (!amount) return std::unexpected(value_form_error(amount.error().text));
  return *amount;
}

// The 128 hexadecimal digits of a signature.
using SignatureText = std::array<char, 2 * std::tuple_size_v<decltype(Signature::bytes)>>;

// The array has no closing zero, so callers must pass its size along with its data.
SignatureText signature_digits(const Signature& signature) {
  SignatureText text;
  crypto::hex_encode_to(signature.bytes, text);
  return text;
}

}  // namespace

Result<Signature> decode_signature_text(std::string_view text) {
  // One lowercase 0x is dropped before the length is measured, so 128 digits and 130 characters
  // with the prefix are both read. The writer adds no prefix.
  if (text.starts_with("0x")) text.remove_prefix(2);
  Signature signature;
  if (text.size() == 2 * signature.bytes.size()) {
    auto decoded = crypto::hex_decode_to(text, signature.bytes);
    if (!decoded) return std::unexpected(value_form_error(decoded.error().text));
    return signature;
  }
  // Any other length is refused, as the hexadecimal decoder refuses it or else for its length.
  auto bytes = crypto::hex_decode(text);
  // The text "abcd" decodes to two bytes, so it passes this check and gets the length error below.
  if (!bytes) return std::unexpected(value_form_error(bytes.error().text));
  return std::unexpected(value_form_error(error_text::kSignatureBadLength));
}

std::string signature_text(const Signature& signature) {
  const SignatureText text = signature_digits(signature);
  return std::string(text.data(), text.size());
}

Result<WalletAddress> decode_wallet_address(std::string_view text) {
  auto decoded = crypto::ss58_decode(text);
  if (!decoded) return std::unexpected(value_form_error(decoded.error().text));
  WalletAddress address;
  // The key alone is kept. An address read in another version is therefore written as a different
  // text from the one that came in.
  address.key = *decoded;
  return address;
}

std::string wallet_address_text(const WalletAddress& address) {
  return std::string(crypto::ss58_text(address.key, kWalletVersion).view());
}

Result<PeerId> decode_peer_id_text(std::string_view text) {
  auto peer_id = p2p::PeerId::from_text(text);
  if (!peer_id) {
    // The reason given by the p2p stack is dropped, so a wrong length and a foreign character give
    // the same error.
    return std::unexpected(invalid_value(error_text::kFoundString, description::kPeerId));
  }
  return *peer_id;
}

std::string peer_id_text(const PeerId& peer_id) {
  return peer_id.to_text();
}

Result<Amount> parse_amount_text(std::string_view text) {
  auto amount = decimal::parse(text);
  if (!amount) return std::unexpected(value_form_error(amount.error().text));
  return *amount;
}

Status read_value(JsonReader& reader, PeerId& out) {
  auto text = read_form_text(reader, description::kPeerId);
  if (!text) return std::unexpected(text.error());
  auto peer_id = decode_peer_id_text(*text);
  if (!peer_id) return std::unexpected(peer_id.error());
  out = std::move(*peer_id);
  return {};
}

// Between calls count_ stays below the size of held_, which keeps the index in range: the call
// that fills the last place runs the check and empties the batch. The error returned may thus
// belong to an address added earlier.
Status PendingAddresses::add(const crypto::Ss58Unchecked& address) {
  held_[count_++] = address;
  if (count_ < held_.size()) return {};
  return check();
}

Status PendingAddresses::check() {
  const auto checked = crypto::ss58_check_all(std::span(held_).first(count_));
  // Reset before the result is looked at, so a failed batch is not checked again together with
  // later addresses.
  count_ = 0;
  if (!checked) return std::unexpected(value_form_error(checked.error().text));
  return {};
}

// Without `pending` the address is checked in full at once. With it the key is returned before its
// check is done, so the record that holds it must not be used until check() has succeeded.
Result<WalletAddress> read_wallet_address_text(std::string_view text, PendingAddresses* pending) {
  if (pending == nullptr) return decode_wallet_address(text);
  auto unchecked = crypto::ss58_decode_unchecked(text);
  if (!unchecked) return std::unexpected(value_form_error(unchecked.error().text));
  if (Status held = pending->add(*unchecked); !held) return std::unexpected(held.error());
  WalletAddress address;
  address.key = unchecked->key();
  return address;
}

Status read_value(JsonReader& reader, WalletAddress& out) {
  auto text = read_form_text(reader, description::kText);
  if (!text) return std::unexpected(text.error());
  auto address = read_wallet_address_text(*text, reader.pending_addresses());
  if (!address) return std::unexpected(address.error());
  out = *address;
  return {};
}

Status read_value(JsonReader& reader, Signature& out) {
  auto text = read_form_text(reader, description::kText);
  if (!text) return std::unexpected(text.error());
  auto signature = decode_signature_text(*text);
  if (!signature) return std::unexpected(signature.error());
  out = *signature;
  return {};
}

// Takes strings alone: a bare JSON number is an invalid type here, unlike in
// read_reported_balance.
Status read_value(JsonReader& reader, Amount& out) {
  auto text = read_form_text(reader, description::kText);
  if (!text) return std::unexpected(text.error());
  auto amount = parse_amount_text(*text);
  if (!amount) return std::unexpected(amount.error());
  out = *amount;
  return {};
}

Status read_value(JsonReader& reader, YesNo& out) {
  // Reads the name for both forms, as the whole value or as the key of an object. Something other
  // than a string is a syntax error here, not an invalid type.
  const auto name = [&]() -> Status {
    if (reader.peek() != '"') {
      return std::unexpected(reader.syntax_error(reader.at_end() ? error_text::kUnexpectedEnd
                                                                 : error_text::kExpectedValue));
    }
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    if (*text == "Yes") {
      out = YesNo::kYes;
    } else if (*text == "No") {
      out = YesNo::kNo;
    } else {
      static constexpr std::string_view kNames[] = {"Yes", "No"};
      return std::unexpected(unknown_variant(*text, kNames, 2));
    }
    return {};
  };
  if (reader.peek() != '{') return name();
  if (Status s = reader.enter(); !s) return s;
  reader.consume('{');
  // Sets `out` already, though the rest of the object can still fail, so the caller may use the
  // value just when the returned status is good.
  if (Status s = name(); !s) return s;
  if (Status s = reader.expect(':', error_text::kExpectedColon); !s) return s;
  // The first letter picks the error: 0 is an invalid type, while nul goes on and is refused by
  // read_literal.
  if (reader.peek() != 'n') {
    return std::unexpected(reader.at_end() ? reader.syntax_error(error_text::kUnexpectedEnd)
                                           : invalid_type(reader, error_text::kFoundNull));
  }
  if (Status s = reader.read_literal("null"); !s) return s;
  // The brace must follow the null directly, which refuses a second key as in
  // {"Yes":null,"No":null}.
  if (Status s = reader.expect('}', error_text::kExpectedClosingBrace); !s) return s;
  reader.leave();
  return {};
}

void write_value(JsonWriter& writer, const PeerId& peer_id) {
  write_json_string(writer.out(), peer_id_text(peer_id));
}

// The keys are passed as pointers into the owners, so those addresses must stay alive and in place
// until this returns. texts_ is resized first to give the batch call one slot for each owner.
void PreparedAddresses::prepare() {
  std::vector<const crypto::Ss58Key*> keys;
  keys.reserve(owners_.size());
  for (const WalletAddress* owner : owners_) keys.push_back(&owner->key);
  texts_.resize(owners_.size());
  crypto::ss58_texts(keys, texts_, kWalletVersion);
}

void write_value(JsonWriter& writer, const WalletAddress& address) {
  PreparedAddresses* prepared = writer.addresses();
  // take() may give null, and a writer may have no prepared texts at all; the text is then made on
  // the spot with the same version. SS58 text is base58 and holds nothing that JSON must escape.
  if (const crypto::Ss58Text* text = prepared != nullptr ? prepared->take(address) : nullptr) {
    write_json_plain_string(writer.out(), text->view());
    return;
  }
  write_json_plain_string(writer.out(), crypto::ss58_text(address.key, kWalletVersion).view());
}

void write_value(JsonWriter& writer, const Signature& signature) {
  const SignatureText text = signature_digits(signature);
  write_json_plain_string(writer.out(), std::string_view(text.data(), text.size()));
}

void write_value(JsonWriter& writer, const Amount& amount) {
  char text[decimal::kMaxTextSize];
  // write_text fills the buffer and returns the length, which bounds the view; the buffer has no
  // closing zero to rely on.
  write_json_plain_string(writer.out(), std::string_view(text, decimal::write_text(amount, text)));
}

void write_value(JsonWriter& writer, YesNo value) {
  write_json_string(writer.out(), value == YesNo::kYes ? "Yes" : "No");
}

// Accepts what read_value refuses for an Amount: bare numbers, and texts with an exponent. The
// first character picks the road.
Status read_reported_balance(JsonReader& reader, Amount& out) {
  const char c = reader.peek();
  if (c == '"') {
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    auto amount = parse_amount_text(*text);
    if (!amount) {
      // Tried after the plain form has failed: "12.50" does not come here, while "1.5e2" does and
      // gives 150. If both fail, the error is the one of this second attempt.
      auto scientific = decimal::parse_scientific(*text);
      if (!scientific) return std::unexpected(value_form_error(scientific.error().text));
      amount = *scientific;
    }
    out = *amount;
    return {};
  }
  // A number starts with a minus sign or a digit, so null, true and an opening bracket end here as
  // an invalid type.
  if (c != '-' && (c < '0' || c > '9'))
    return std::unexpected(invalid_type(reader, description::kText));
  auto number = reader.read_number();
  if (!number) return std::unexpected(number.error());
  // An integer's own text is a decimal text at scale 0.
  auto amount = number->form == JsonNumber::Form::kFractional ? amount_from_floating(number->text)
                                                              : parse_amount_text(number->text);
  if (!amount) return std::unexpected(amount.error());
  out = *amount;
  return {};
}

}  // namespace records
