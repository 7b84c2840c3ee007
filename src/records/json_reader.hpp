// A forward-only JSON tokenizer that the record readers drive.
//
// The reader never builds a document tree: the record readers ask it for the next token of the
// kind they expect, so a refused input is refused at the first problem without looking further.
// It implements the grammar of RFC 8259 with these rules of our own:
// - whitespace is space, tab, line feed and carriage return only;
// - strings that are read (keys, values) must be valid UTF-8 after their escapes are resolved,
//   and an escape that gives a lone surrogate is refused; strings inside a skipped value are
//   checked for their syntax only;
// - arrays and objects entered through `enter` share a budget of 128 levels: the one that would
//   bring it to zero is refused, so at most 127 nest. Skipped values do not spend the budget
//   and are skipped without recursion, so they may nest to any depth.
//
// Not thread-safe; one reader per input. The input must outlive the reader, and a view returned
// by `read_string` lives until the next call that reads a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/records/errors.hpp"

namespace records {

// A JSON number as written. An integer is a number without fraction or exponent whose value
// lies from -2^63 to 2^64-1 and that is not minus zero; every other number is fractional.
struct JsonNumber {
  enum class Form { kUnsigned, kNegative, kFractional };
  Form form;
  std::uint64_t magnitude;  // the absolute value of an integer; 0 for a fractional number
  std::string_view text;    // the number as it stands in the input
};

class PendingAddresses;

class JsonReader {
 public:
  static constexpr int kNestingBudget = 128;

  // `pending`, when given, holds the wallet addresses read whose checksums are still to be
  // compared (see value_forms_json.hpp); it must outlive the reader.
  explicit JsonReader(std::string_view input, PendingAddresses* pending = nullptr)
      : input_(input), pending_(pending) {}

  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // Skips whitespace and returns the next byte, or '\0' at the end of the input. A NUL byte in
  // the input is no JSON token either, so callers treat '\0' as "no value here".
  char peek();
  bool at_end();
  // Skips whitespace; consumes `c` and answers true when it is next.
  bool consume(char c);
  // Skips whitespace and consumes `c`, or refuses with `what` (or the end-of-input text).
  Status expect(char c, std::string_view what);

  // Spends one level of the nesting budget. Every successful `enter` needs one `leave`.
  Status enter();
  void leave() { ++budget_; }

  // REQUIRES: peek() == '"'. Reads a string, resolving its escapes and checking UTF-8.
  Result<std::string_view> read_string();
  // REQUIRES: peek() is '-' or a digit.
  Result<JsonNumber> read_number();
  // REQUIRES: peek() is the first letter of `word` ("true", "false" or "null").
  Status read_literal(std::string_view word);
  // Skips one JSON value of any kind, for its syntax only.
  Status skip_value();
  // Refuses anything but whitespace after the value.
  Status finish();

  PendingAddresses* pending_addresses() { return pending_; }

  // A syntax refusal at the current position.
  Error syntax_error(std::string_view what) const;
  // Names the value that starts at the current position, for type refusals; consumes nothing.
  // Refuses with a syntax error when no value starts there.
  Result<std::string> describe_value();

 private:
  Status skip_string();
  Status read_escape(std::string& out);
  Status check_utf8_sequence();

  std::string_view input_;
  PendingAddresses* pending_;
  std::size_t pos_ = 0;
  int budget_ = kNestingBudget;
  std::string scratch_;
};

// The refusals that every value reader builds. `invalid_type` names the value at the reader's
// position, or gives the syntax error when no JSON value starts there.
Error invalid_type(JsonReader& reader, std::string_view expected);
Error invalid_type_found(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t elements, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

}  // namespace records
