// The compact JSON writer's primitives: each appends one token to a growable byte buffer.
//
// Strings escape exactly the double quote, the backslash and the characters below U+0020 (the
// five with a short escape as \b \t \n \f \r, the rest as \u00XX with lowercase digits); every
// other byte, "/", U+007F and all non-ASCII bytes included, is copied unchanged. Integers are
// plain decimal digits with a leading "-" when negative. Nothing else (no space, no newline) is
// ever written. Writing cannot fail; thread-safe as long as buffers are not shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace records {

class PreparedAddresses;

// The buffer that record writers append to, and the wallet address texts prepared for the value
// being written, if any (see value_forms_json.hpp). Holds references: both must outlive it.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, PreparedAddresses* addresses = nullptr)
      : out_(out), addresses_(addresses) {}
  std::string& out() { return out_; }
  PreparedAddresses* addresses() { return addresses_; }

 private:
  std::string& out_;
  PreparedAddresses* addresses_;
};

void write_json_string(std::string& out, std::string_view text);
// write_json_string of a text that holds nothing to escape (base58, hexadecimal and decimal
// digits), without looking for escapes. REQUIRES: no byte of `text` is below U+0020, '"' or '\\'.
inline void write_json_plain_string(std::string& out, std::string_view text) {
  out += '"';
  out += text;
  out += '"';
}
void write_json_int(std::string& out, std::int64_t value);
void write_json_uint(std::string& out, std::uint64_t value);
inline void write_json_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}
inline void write_json_null(std::string& out) {
  out += "null";
}

}  // namespace records
