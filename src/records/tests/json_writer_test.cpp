// The compact string form: exactly the mandatory escapes, read back to the text.
#include "src/records/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/records/json_record.hpp"

namespace records {
namespace {

// Comparing with the table pins the exact spelling, which reading back alone would not: an escaped
// slash would read back to the same text but fail here.
TEST(JsonWriter, WritesStringsWithExactlyTheMandatoryEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The zero byte needs the length given explicitly, and 0x7f shows that escaping stops at the
  // controls below 0x20.
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
    EXPECT_EQ(read_whole<std::string>(out).value(), c.text) << c.json;
  }
}

}  // namespace
}  // namespace records
