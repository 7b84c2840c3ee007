/*
 * Decides by first character whether the JSON value can be of the wanted kind, then lets the
 * reader parse it and checks the range. The integer readers share read_integer, which leaves them
 * a sign and a magnitude to fit into their own type. A refused string or integer leaves `out`
 * untouched.
 */
#include "src/records/value_kinds.hpp"

#include <limits>

namespace records {
namespace {

std::string integer_text(const JsonNumber& number) {
  return std::string(error_text::kFoundInteger) + std::string(number.text);
}

// Reads a number that must be an integer, or refuses as an invalid type of `expected`.
Result<JsonNumber> read_integer(JsonReader& reader, std::string_view expected) {
  const char c = reader.peek();
  // Only the first character is judged here; whatever read_number refuses after it keeps its own
  // error.
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(invalid_type(reader, expected));
  auto number = reader.read_number();
  if (!number) return std::unexpected(number.error());
  if (number->form == JsonNumber::Form::kFractional) {
    const std::string found = std::string(error_text::kFoundFractional) + std::string(number->text);
    return std::unexpected(invalid_type_found(found, expected));
  }
  return number;
}

}  // namespace

Status read_value(JsonReader& reader, std::string& out) {
  if (reader.peek() != '"') return std::unexpected(invalid_type(reader, description::kText));
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  out.assign(*text);
  return {};
}

Status read_value(JsonReader& reader, std::int64_t& out) {
  auto number = read_integer(reader, description::kI64);
  if (!number) return std::unexpected(number.error());
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Magnitude 5 becomes 2^64-5, which casts to -5; negating a signed 2^63 would overflow instead.
  // With no range check here, this relies on kNegative never carrying a magnitude above 2^63.
  if (number->form == JsonNumber::Form::kNegative) {
    // Two's complement: the magnitude 2^63 wraps to the least value.
    out = static_cast<std::int64_t>(~number->magnitude + 1);
    return {};
  }
  if (number->magnitude > kMax) {
    return std::unexpected(invalid_value(integer_text(*number), description::kI64));
  }
  out = static_cast<std::int64_t>(number->magnitude);
  return {};
}

Status read_value(JsonReader& reader, std::uint64_t& out) {
  auto number = read_integer(reader, description::kU64);
  if (!number) return std::unexpected(number.error());
  // The magnitude alone would turn -5 into 5, so the form is checked first.
  if (number->form == JsonNumber::Form::kNegative) {
    return std::unexpected(invalid_value(integer_text(*number), description::kU64));
  }
  out = number->magnitude;
  return {};
}

Status read_value(JsonReader& reader, std::int32_t& out) {
  auto number = read_integer(reader, description::kI32);
  if (!number) return std::unexpected(number.error());
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  constexpr std::uint64_t kMaxNegative = kMaxPositive + 1;
  const bool negative = number->form == JsonNumber::Form::kNegative;
  // The negative side reaches one further: -2147483648 passes, 2147483648 is refused.
  if (number->magnitude > (negative ? kMaxNegative : kMaxPositive)) {
    return std::unexpected(invalid_value(integer_text(*number), description::kI32));
  }
  // Negated in 64 bits, because 2^31 has no positive int32_t form.
  const auto magnitude = static_cast<std::int64_t>(number->magnitude);
  out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return {};
}

Status read_value(JsonReader& reader, bool& out) {
  const char c = reader.peek();
  if (c != 't' && c != 'f') return std::unexpected(invalid_type(reader, description::kFlag));
  // Set before the literal is checked, so a misspelt one such as "tru" is refused with `out`
  // already changed.
  out = c == 't';
  return reader.read_literal(out ? "true" : "false");
}

}  // namespace records
