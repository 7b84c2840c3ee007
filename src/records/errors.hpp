// Failures of the JSON readers and of the value forms they parse.
//
// A refusal is a value: a kind from the closed set below and a message built from the fixed
// pieces listed here. No caller shows a JSON refusal to the user or sends it to a peer; the
// texts exist for logs of our own tests and for diagnosis.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace records {

enum class ErrorKind {
  kSyntax,          // not JSON, or not the JSON shape a reader takes (carries a byte position)
  kNestingLimit,    // arrays and objects read into values nest too deep
  kInvalidType,     // a JSON value of another kind than the one expected
  kInvalidValue,    // the right JSON kind, but a value the field cannot hold
  kInvalidLength,   // an array form with fewer elements than the record has fields
  kMissingField,    // an object form lacking a field that is not optional
  kDuplicateField,  // a field given twice in one object form
  kUnknownVariant,  // a tag that names no variant of the enumeration
  kValueForm,       // a text that the signature, wallet address, peer id or amount parser refused
};

struct Error {
  ErrorKind kind;
  std::string text;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

namespace error_text {

// Syntax. Each is followed by " at byte <offset>".
constexpr std::string_view kUnexpectedEnd = "unexpected end of input";
constexpr std::string_view kExpectedValue = "expected a JSON value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedCommaOrBrace = "expected `,` or `}`";
constexpr std::string_view kExpectedCommaOrBracket = "expected `,` or `]`";
constexpr std::string_view kExpectedClosingBrace = "expected `}`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidLiteral = "invalid literal";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneSurrogate = "escape gives a lone surrogate";
constexpr std::string_view kControlCharacter = "control character in string";
constexpr std::string_view kInvalidUtf8 = "string is not valid UTF-8";
constexpr std::string_view kAtByte = " at byte ";
constexpr std::string_view kNestingLimit = "nesting limit exceeded";

// Type, value and shape refusals: "<piece><found>, expected <description>".
constexpr std::string_view kInvalidTypePrefix = "invalid type: ";
constexpr std::string_view kInvalidValuePrefix = "invalid value: ";
constexpr std::string_view kInvalidLengthPrefix = "invalid length ";
constexpr std::string_view kExpectedJoin = ", expected ";
constexpr std::string_view kMissingFieldPrefix = "missing field `";
constexpr std::string_view kDuplicateFieldPrefix = "duplicate field `";
constexpr std::string_view kUnknownVariantPrefix = "unknown variant `";
constexpr std::string_view kExpectedOneOf = "`, expected one of ";
constexpr std::string_view kBareVariantPrefix = "variant `";
constexpr std::string_view kBareVariantSuffix = "` carries a payload and cannot be a bare string";

// What a refused value was, as named in invalid-type and invalid-value refusals.
constexpr std::string_view kFoundString = "string";
constexpr std::string_view kFoundInteger = "integer ";
constexpr std::string_view kFoundFractional = "number ";
constexpr std::string_view kFoundBoolean = "boolean";
constexpr std::string_view kFoundNull = "null";
constexpr std::string_view kFoundSequence = "sequence";
constexpr std::string_view kFoundMap = "map";

// Value texts.
constexpr std::string_view kSignatureBadLength = "signature is not 64 bytes";
constexpr std::string_view kBalanceOutOfRange = "number beyond what an amount can hold";

}  // namespace error_text
}  // namespace records
