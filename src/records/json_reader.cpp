/*
 * Reads JSON from input_ with one cursor, pos_, which moves past what each step takes. A caller
 * looks at the next character with peek, which also skips whitespace, then calls the reader for
 * that kind of value; read_string, read_number and read_literal start at pos_ as it stands. Syntax
 * errors name the offset of pos_ at that moment, so where a step leaves the cursor shows in its
 * message. skip_value passes over a value without keeping it, and the functions at the end word
 * the refusals of values that do not fit.
 */
#include "src/records/json_reader.hpp"

#include <string>
#include <vector>

#include "src/records/string_scan.hpp"

namespace records {
namespace {

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cuts the code point into groups of six bits from the low end; the first byte takes the rest and
// marks the length. U+20AC gives 0xE2 0x82 0xAC. Surrogates are not checked here: read_escape has
// refused or joined them before.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

Error make_error(ErrorKind kind, std::initializer_list<std::string_view> pieces) {
  Error error{kind, {}};
  for (std::string_view piece : pieces) error.text += piece;
  return error;
}

}  // namespace

// '\0' stands for the end of input but also for a NUL byte in it; at_end tells them apart by
// position.
char JsonReader::peek() {
  while (pos_ < input_.size() && is_whitespace(input_[pos_])) ++pos_;
  return pos_ < input_.size() ? input_[pos_] : '\0';
}

bool JsonReader::at_end() {
  peek();
  return pos_ >= input_.size();
}

bool JsonReader::consume(char c) {
  if (peek() != c) return false;
  ++pos_;
  return true;
}

// After a failed consume the cursor is past whitespace, on the character that was not `c`, so the
// reported offset names it.
Status JsonReader::expect(char c, std::string_view what) {
  if (consume(c)) return {};
  return std::unexpected(syntax_error(at_end() ? error_text::kUnexpectedEnd : what));
}

Status JsonReader::enter() {
  // Refuses when the budget would reach zero, so a budget of n allows n - 1 entries. The unit is
  // given back on refusal, because the level was not entered.
  if (--budget_ == 0) {
    ++budget_;
    return std::unexpected(
        Error{ErrorKind::kNestingLimit, syntax_error(error_text::kNestingLimit).text});
  }
  return {};
}

Error JsonReader::syntax_error(std::string_view what) const {
  Error error{ErrorKind::kSyntax, std::string(what)};
  error.text += error_text::kAtByte;
  error.text += std::to_string(pos_);
  return error;
}

Status JsonReader::finish() {
  if (at_end()) return {};
  return std::unexpected(syntax_error(error_text::kTrailingCharacters));
}

Status JsonReader::check_utf8_sequence() {
  // pos_ is at a byte of 0x80 or above; the accepted ranges are those of RFC 3629.
  const auto byte = [&](std::size_t i) -> unsigned {
    // Past the end this gives 0, which no continuation range holds, so a cut-off sequence fails
    // without a length check of its own.
    return pos_ + i < input_.size() ? static_cast<unsigned char>(input_[pos_ + i]) : 0U;
  };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0xF5 upwards would go beyond
  // U+10FFFF, so they are refused as lead bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would give
    // a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would pass
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::unexpected(syntax_error(error_text::kInvalidUtf8));
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned next = byte(i);
    const unsigned lo = i == 1 ? low : 0x80;
    const unsigned hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return std::unexpected(syntax_error(error_text::kInvalidUtf8));
  }
  // The cursor moves once the whole sequence is accepted, so a refusal points at the lead byte.
  pos_ += length;
  return {};
}

Status JsonReader::read_escape(std::string& out) {
  // pos_ is just after the backslash.
  if (pos_ >= input_.size()) return std::unexpected(syntax_error(error_text::kUnexpectedEnd));
  const char c = input_[pos_++];
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      --pos_;
      return std::unexpected(syntax_error(error_text::kInvalidEscape));
  }
  const auto read_hex4 = [&]() -> Result<std::uint32_t> {
    if (input_.size() - pos_ < 4) return std::unexpected(syntax_error(error_text::kUnexpectedEnd));
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(input_[pos_]);
      if (digit < 0) return std::unexpected(syntax_error(error_text::kInvalidEscape));
      value = (value << 4) | static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return value;
  };
  auto first = read_hex4();
  if (!first) return std::unexpected(first.error());
  std::uint32_t cp = *first;
  if (cp >= 0xDC00 && cp <= 0xDFFF)
    return std::unexpected(syntax_error(error_text::kLoneSurrogate));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (input_.substr(pos_, 2) != "\\u") {
      return std::unexpected(syntax_error(error_text::kLoneSurrogate));
    }
    pos_ += 2;
    auto second = read_hex4();
    if (!second) return std::unexpected(second.error());
    if (*second < 0xDC00 || *second > 0xDFFF) {
      return std::unexpected(syntax_error(error_text::kLoneSurrogate));
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
  }
  append_utf8(out, cp);
  return {};
}

// Expects pos_ on the opening quote. Without escapes the result is a view into the input;
// otherwise it points into scratch_, which the next read_string clears, so use or copy it before
// then.
Result<std::string_view> JsonReader::read_string() {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  bool escaped = false;
  scratch_.clear();
  while (true) {
    const std::size_t run_end = string_run_end(input_, pos_, StopAt::kNonAscii);
    if (escaped) scratch_.append(input_.substr(pos_, run_end - pos_));
    pos_ = run_end;
    if (pos_ >= input_.size()) return std::unexpected(syntax_error(error_text::kUnexpectedEnd));
    const auto c = static_cast<unsigned char>(input_[pos_]);
    if (c == '"') break;
    if (c < 0x20) return std::unexpected(syntax_error(error_text::kControlCharacter));
    if (c == '\\') {
      if (!escaped) {
        // At the first escape the text so far is copied, and from here each piece is appended. For
        // `ab\nc` scratch_ gets `ab`, then the line feed, then `c`.
        scratch_.assign(input_.substr(start, pos_ - start));
        escaped = true;
      }
      ++pos_;
      Status s = read_escape(scratch_);
      if (!s) return std::unexpected(s.error());
      continue;
    }
    const std::size_t from = pos_;
    Status s = check_utf8_sequence();
    if (!s) return std::unexpected(s.error());
    if (escaped) scratch_.append(input_.substr(from, pos_ - from));
  }
  const std::string_view text =
      escaped ? std::string_view(scratch_) : input_.substr(start, pos_ - start);
  ++pos_;  // the closing quote
  return text;
}

Status JsonReader::skip_string() {
  ++pos_;
  while (true) {
    pos_ = string_run_end(input_, pos_, StopAt::kNonAscii);
    if (pos_ >= input_.size()) return std::unexpected(syntax_error(error_text::kUnexpectedEnd));
    const auto c = static_cast<unsigned char>(input_[pos_]);
    if (c == '"') break;
    if (c < 0x20) return std::unexpected(syntax_error(error_text::kControlCharacter));
    ++pos_;
    if (c != '\\') continue;
    if (pos_ >= input_.size()) return std::unexpected(syntax_error(error_text::kUnexpectedEnd));
    const char e = input_[pos_++];
    if (e == 'u') {
      for (int i = 0; i < 4; ++i, ++pos_) {
        if (pos_ >= input_.size()) return std::unexpected(syntax_error(error_text::kUnexpectedEnd));
        if (hex_value(input_[pos_]) < 0)
          return std::unexpected(syntax_error(error_text::kInvalidEscape));
      }
    } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      --pos_;
      return std::unexpected(syntax_error(error_text::kInvalidEscape));
    }
  }
  ++pos_;
  return {};
}

// Expects pos_ on the first character. An integer that fits 64 bits comes back as its magnitude,
// with the sign in the form; other valid numbers are kFractional with magnitude 0, so their value
// is in the text alone.
Result<JsonNumber> JsonReader::read_number() {
  const std::size_t start = pos_;
  const auto here = [&]() { return pos_ < input_.size() ? input_[pos_] : '\0'; };
  const bool negative = here() == '-';
  if (negative) ++pos_;
  if (!is_digit(here())) return std::unexpected(syntax_error(error_text::kInvalidNumber));
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (here() == '0') {
    ++pos_;
    if (is_digit(here())) return std::unexpected(syntax_error(error_text::kInvalidNumber));
  } else {
    while (is_digit(here())) {
      const auto digit = static_cast<std::uint64_t>(here() - '0');
      // Tests before multiplying, as the product itself could wrap. 18446744073709551615 passes;
      // with a last digit of 6 the limit drops to 1844674407370955160 and the number overflows.
      // Later digits are still consumed, so the text stays whole.
      if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) magnitude = magnitude * 10 + digit;
      ++pos_;
    }
  }
  bool fractional = overflow;
  if (here() == '.') {
    ++pos_;
    if (!is_digit(here())) return std::unexpected(syntax_error(error_text::kInvalidNumber));
    while (is_digit(here())) ++pos_;
    fractional = true;
  }
  if (here() == 'e' || here() == 'E') {
    ++pos_;
    if (here() == '+' || here() == '-') ++pos_;
    if (!is_digit(here())) return std::unexpected(syntax_error(error_text::kInvalidNumber));
    while (is_digit(here())) ++pos_;
    fractional = true;
  }
  const std::string_view text = input_.substr(start, pos_ - start);
  constexpr std::uint64_t kNegativeLimit = std::uint64_t{1} << 63;
  // As an integer -0 would lose its sign, and below -2^63 no signed 64-bit value fits; both are
  // reported as kFractional.
  if (negative && (magnitude == 0 || magnitude > kNegativeLimit)) fractional = true;
  if (fractional) return JsonNumber{JsonNumber::Form::kFractional, 0, text};
  return JsonNumber{negative ? JsonNumber::Form::kNegative : JsonNumber::Form::kUnsigned, magnitude,
                    text};
}

Status JsonReader::read_literal(std::string_view word) {
  // substr clips at the end of input, so a cut-off `tru` compares unequal without reading past it.
  if (input_.substr(pos_, word.size()) != word) {
    return std::unexpected(syntax_error(error_text::kInvalidLiteral));
  }
  pos_ += word.size();
  return {};
}

// For `[1,{"a":2}]` the stack grows to `[{`; after 2 the `}` and the `]` pop both, and the empty
// stack ends the call.
Status JsonReader::skip_value() {
  // An explicit stack of open containers ('[' or '{') keeps a hostile nest off the call stack.
  std::vector<char> open;
  while (true) {
    // A value is expected here.
    Status s;
    switch (peek()) {
      case '"':
        s = skip_string();
        break;
      case 't':
        s = read_literal("true");
        break;
      case 'f':
        s = read_literal("false");
        break;
      case 'n':
        s = read_literal("null");
        break;
      case '[':
        ++pos_;
        // An empty container is a finished value: the break leaves the switch with `s` still a
        // success.
        if (consume(']')) break;
        open.push_back('[');
        continue;
      case '{':
        ++pos_;
        if (consume('}')) break;
        open.push_back('{');
        // The first key is read here and later ones after a comma below, so the outer loop starts
        // each round before a value.
        if (peek() != '"') {
          return std::unexpected(
              syntax_error(at_end() ? error_text::kUnexpectedEnd : error_text::kKeyMustBeString));
        }
        if (s = skip_string(); !s) return s;
        if (s = expect(':', error_text::kExpectedColon); !s) return s;
        continue;
      default: {
        const char c = peek();
        if (c == '-' || is_digit(c)) {
          auto number = read_number();
          if (!number) return std::unexpected(number.error());
          break;
        }
        return std::unexpected(
            syntax_error(at_end() ? error_text::kUnexpectedEnd : error_text::kExpectedValue));
      }
    }
    if (!s) return s;
    // A value has ended: close every container that ends here, then continue after a comma.
    while (true) {
      if (open.empty()) return {};
      const char container = open.back();
      const char closing = container == '[' ? ']' : '}';
      if (consume(closing)) {
        open.pop_back();
        continue;
      }
      if (!consume(',')) {
        if (at_end()) return std::unexpected(syntax_error(error_text::kUnexpectedEnd));
        return std::unexpected(syntax_error(container == '[' ? error_text::kExpectedCommaOrBracket
                                                             : error_text::kExpectedCommaOrBrace));
      }
      // Tested before the next key or value is looked for, so `[1,]` is reported as a trailing
      // comma.
      if (peek() == closing) return std::unexpected(syntax_error(error_text::kTrailingComma));
      if (container == '{') {
        if (peek() != '"') {
          return std::unexpected(
              syntax_error(at_end() ? error_text::kUnexpectedEnd : error_text::kKeyMustBeString));
        }
        if (s = skip_string(); !s) return s;
        if (s = expect(':', error_text::kExpectedColon); !s) return s;
      }
      break;
    }
  }
}

// Judges by the first character, so `t` counts as boolean without the word being checked. Apart
// from whitespace, the cursor ends where it began.
Result<std::string> JsonReader::describe_value() {
  switch (peek()) {
    case '"':
      return std::string(error_text::kFoundString);
    case 't':
    case 'f':
      return std::string(error_text::kFoundBoolean);
    case 'n':
      return std::string(error_text::kFoundNull);
    case '[':
      return std::string(error_text::kFoundSequence);
    case '{':
      return std::string(error_text::kFoundMap);
    default:
      break;
  }
  const char c = peek();
  if (c != '-' && !is_digit(c)) {
    return std::unexpected(
        syntax_error(at_end() ? error_text::kUnexpectedEnd : error_text::kExpectedValue));
  }
  // A number is read to check it and quote its text; the cursor then goes back, so the value can
  // still be read or skipped.
  const std::size_t saved = pos_;
  auto number = read_number();
  pos_ = saved;
  if (!number) return std::unexpected(number.error());
  const std::string_view piece = number->form == JsonNumber::Form::kFractional
                                     ? error_text::kFoundFractional
                                     : error_text::kFoundInteger;
  return std::string(piece) + std::string(number->text);
}

// Where no value can be described, the syntax error is returned in place of the type refusal.
Error invalid_type(JsonReader& reader, std::string_view expected) {
  auto found = reader.describe_value();
  if (!found) return found.error();
  return invalid_type_found(*found, expected);
}

Error invalid_type_found(std::string_view found, std::string_view expected) {
  return make_error(ErrorKind::kInvalidType,
                    {error_text::kInvalidTypePrefix, found, error_text::kExpectedJoin, expected});
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return make_error(ErrorKind::kInvalidValue,
                    {error_text::kInvalidValuePrefix, found, error_text::kExpectedJoin, expected});
}

// The string from std::to_string lives until make_error has returned, so the view of it in the
// list stays valid.
Error invalid_length(std::size_t elements, std::string_view expected) {
  return make_error(ErrorKind::kInvalidLength,
                    {error_text::kInvalidLengthPrefix, std::to_string(elements),
                     error_text::kExpectedJoin, expected});
}

// The prefix ends in an opening backquote that the last piece closes, as in: missing field `hash`.
Error missing_field(std::string_view name) {
  return make_error(ErrorKind::kMissingField, {error_text::kMissingFieldPrefix, name, "`"});
}

Error duplicate_field(std::string_view name) {
  return make_error(ErrorKind::kDuplicateField, {error_text::kDuplicateFieldPrefix, name, "`"});
}

}  // namespace records
