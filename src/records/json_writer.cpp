/*
 * Appends strings and integers as JSON tokens to the caller's buffer, keeping what it already
 * holds; a string without escapes is one copy, any other goes on in runs between its escapes.
 */
#include "src/records/json_writer.hpp"

#include <array>
#include <charconv>

#include "src/records/string_scan.hpp"

namespace records {
namespace {

// For each byte: 0 when it is copied as it is, else the letter of its short escape, or 'u'.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  // Marks the whole range first, because the short escapes below overwrite five of these entries.
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  // Most texts need no escape: they go on in one piece.
  const std::size_t first = string_run_end(text, 0, StopAt::kEscapes);
  const std::size_t start = out.size();
  out.resize(start + text.size() + 2);
  char* at = out.data() + start;
  *at++ = '"';
  text.copy(at, first);
  if (first == text.size()) {
    at[first] = '"';
    return;
  }
  // Drops the unused tail, so that appending resumes right after the opening quote and the
  // unescaped run.
  out.resize(start + 1 + first);
  std::size_t copied = first;
  for (std::size_t i = first; i < text.size(); ++i) {
    const char escape = kEscapes[static_cast<unsigned char>(text[i])];
    if (escape == 0) continue;
    out.append(text, copied, i - copied);
    copied = i + 1;
    out += '\\';
    if (escape != 'u') {
      out += escape;
      continue;
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(text[i]);
    out += "u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  out.append(text, copied);
  out += '"';
}

void write_json_int(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion fits and its
  // error code needs no check.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write_json_uint(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace records
