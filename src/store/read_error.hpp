// The refusal of a record reader, on either reading road. Its message is built from the kind and
// the pieces given to the constructor below, in the fixed forms that every reader shares:
//   invalid type     "invalid type: <found>, expected <expected>"
//   invalid value    "invalid value: <found>, expected <expected>"
//   invalid length   "invalid length <count>, expected <array text>"
//   missing field    "missing field `<key>`"
//   duplicate field  "duplicate field `<key>`"
//   custom           the failing parser's own message, alone
//   malformed        damaged BSON bytes (raw road and decoding only)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace store {

enum class ReadErrorKind {
  kInvalidType,
  kInvalidValue,
  kInvalidLength,
  kMissingField,
  kDuplicateField,
  kCustom,
  kMalformed,
};

struct ReadError {
  ReadErrorKind kind;
  std::string message;

  bool operator==(const ReadError&) const = default;
};

ReadError invalid_type(std::string_view found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError invalid_length(std::size_t count, std::string_view array_text);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError custom_error(std::string message);
ReadError malformed(std::string_view what);

// The descriptions of a value found, as they appear in invalid-type and invalid-value refusals.
std::string describe_integer(std::int64_t value);
std::string describe_boolean(bool value);
// A finite value whose digits show no point gets ".0" (7 is "floating point `7.0`").
std::string describe_double(double value);
// Double quotes, backslashes and control characters are escaped with a backslash.
std::string describe_string(std::string_view text);

}  // namespace store
