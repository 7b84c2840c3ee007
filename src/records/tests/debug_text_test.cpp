// How texts from outside are shown in diagnostics, and the form a hash must have.

#include "src/records/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/records/value_forms.hpp"

namespace records {
namespace {

TEST(ShownText, ALongTextIsCutToAShortBoundWithItsLengthSaid) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"short", "Dialing address: /ip4/127.0.0.1", "Dialing address: /ip4/127.0.0.1"},
      {"at the bound", std::string(kShownTextMax, 'a'), std::string(kShownTextMax, 'a')},
      {"one past the bound", std::string(kShownTextMax + 1, 'a'),
       std::string(kShownTextKept, 'a') + "... (101 bytes)"},
      {"a huge hash", std::string(60'000, 'f'),
       std::string(kShownTextKept, 'f') + "... (60000 bytes)"},
      // Byte 64 is the second of the fourth euro sign after 54 plain bytes: the cut goes before
      // that sign.
      {"never inside a character",
       std::string(54, 'b') + euro + euro + euro + euro + std::string(60, 'c'),
       std::string(54, 'b') + euro + euro + euro + "... (126 bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
  }
}

TEST(HashText, OnlySixtyFourHexadecimalDigitsHaveTheFormOfAHash) {
  const std::string digest = "5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9";
  struct Case {
    std::string text;
    bool hash;
  };
  const Case cases[] = {
      {digest, true},
      {"5FECEB66FFC86F38D952786C6D696C79C2DBC239DD4E91B46729D73A27FB57E9", true},
      {digest.substr(1), false},
      {digest + "0", false},
      {digest.substr(1) + "g", false},
      {"", false},
      {std::string(60'000, 'f'), false},
      {"0x" + digest.substr(2), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_hash_text(c.text), c.hash) << c.text.substr(0, 80);
  }
}

}  // namespace
}  // namespace records
