// The JSON forms of the plain value kinds: text, the three integer kinds and the flag.
//
// Readers take the value at the reader's position and refuse, naming the kind's description
// text ("a string", "i64", "usize", "i32", "a boolean"):
// - text: a JSON string only, "null" included in the refused values (invalid type);
// - i64: an integer from -2^63 to 2^63-1; a larger integer is an invalid value; a fractional
//   number (1.0, 1e3, -0, or an integer beyond the integer range) is an invalid type;
// - usize: an integer from 0 to 2^64-1; a negative one is an invalid value;
// - i32: an integer from -2^31 to 2^31-1; any other integer is an invalid value;
// - flag: true or false only.
// Writers emit the compact forms of json_writer.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/records/json_reader.hpp"
#include "src/records/json_writer.hpp"

namespace records {

namespace description {
constexpr std::string_view kText = "a string";
constexpr std::string_view kI64 = "i64";
constexpr std::string_view kU64 = "usize";
constexpr std::string_view kI32 = "i32";
constexpr std::string_view kFlag = "a boolean";
constexpr std::string_view kPeerId = "valid peer id";
constexpr std::string_view kList = "a sequence";
}  // namespace description

Status read_value(JsonReader& reader, std::string& out);
Status read_value(JsonReader& reader, std::int64_t& out);
Status read_value(JsonReader& reader, std::uint64_t& out);
Status read_value(JsonReader& reader, std::int32_t& out);
Status read_value(JsonReader& reader, bool& out);

inline void write_value(JsonWriter& writer, const std::string& text) {
  write_json_string(writer.out(), text);
}
inline void write_value(JsonWriter& writer, std::int64_t value) {
  write_json_int(writer.out(), value);
}
inline void write_value(JsonWriter& writer, std::uint64_t value) {
  write_json_uint(writer.out(), value);
}
inline void write_value(JsonWriter& writer, std::int32_t value) {
  write_json_int(writer.out(), value);
}
inline void write_value(JsonWriter& writer, bool value) {
  write_json_bool(writer.out(), value);
}

}  // namespace records
