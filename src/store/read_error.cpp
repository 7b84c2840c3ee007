/*
 * Builds refusals and the pieces of text that go into them. A describe function renders the value
 * found, and a constructor joins that text with what was expected and sets the kind. The results
 * own their text, so the views passed in need to last only for the call.
 */
#include "src/store/read_error.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "src/records/debug_text.hpp"

namespace store {

ReadError invalid_type(std::string_view found, std::string_view expected) {
  return {ReadErrorKind::kInvalidType,
          "invalid type: " + std::string(found) + ", expected " + std::string(expected)};
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
  return {ReadErrorKind::kInvalidValue,
          "invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}

ReadError invalid_length(std::size_t count, std::string_view array_text) {
  return {ReadErrorKind::kInvalidLength,
          "invalid length " + std::to_string(count) + ", expected " + std::string(array_text)};
}

ReadError missing_field(std::string_view key) {
  return {ReadErrorKind::kMissingField, "missing field `" + std::string(key) + "`"};
}

ReadError duplicate_field(std::string_view key) {
  return {ReadErrorKind::kDuplicateField, "duplicate field `" + std::string(key) + "`"};
}

ReadError custom_error(std::string message) {
  return {ReadErrorKind::kCustom, std::move(message)};
}

ReadError malformed(std::string_view what) {
  return {ReadErrorKind::kMalformed, std::string(what)};
}

std::string describe_integer(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string describe_boolean(bool value) {
  return value ? "boolean `true`" : "boolean `false`";
}

std::string describe_double(double value) {
  // NaN and the infinities are taken out first: they have no digits, and the search for a point
  // below would turn `inf` into `inf.0`.
  if (std::isnan(value)) {
    return "floating point `NaN`";
  }
  if (std::isinf(value)) {
    return value < 0 ? "floating point `-inf`" : "floating point `inf`";
  }
  // Fixed form without a precision gives the shortest digits that read back as the same double,
  // never an exponent: 1e21 becomes a 1 with 21 zeros, then gets `.0`. The longest results, for
  // values near 1e-308, stay under 330 characters, so the buffer holds every finite double.
  char digits[400];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  std::string text(digits, ec == std::errc{} ? end : digits);
  if (text.find('.') == std::string::npos) {
    text += ".0";
  }
  return "floating point `" + text + "`";
}

std::string describe_string(std::string_view text) {
  return "string " + records::debug_quoted(records::shown_text(text));
}

}  // namespace store
