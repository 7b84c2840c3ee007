/*
 * Prepares text for display: debug_quoted escapes it and shown_text bounds its length, each
 * independent of the other.
 */
#include "src/records/debug_text.hpp"

namespace records {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and count as
    // below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (byte >= 0x10) {
            out += kHex[byte >> 4];
          }
          out += kHex[byte & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string shown_text(std::string_view text) {
  if (text.size() <= kShownTextMax) {
    return std::string(text);
  }
  // A three-byte character at bytes 63 to 65 moves the cut from 64 back to 63, so it is dropped
  // whole.
  std::size_t kept = kShownTextKept;
  // A byte 10xxxxxx continues a sequence: the cut goes before the sequence's first byte.
  while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) {
    --kept;
  }
  return std::string(text.substr(0, kept)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace records
