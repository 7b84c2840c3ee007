/*
 * Checks in memory, without a server, how documents and arrays are built, how a refused append
 * spreads, and how documents are read back from bytes and JSON. Contents are compared through
 * to_json(), while libbson iterators look at what that text hides, such as integer widths and text
 * lengths.
 */
#include "platform/mongo/document.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mongo {
namespace {

TEST(Document, KeepsKeysInAppendOrderWithTheirTypes) {
  Document header;
  header.append_int64("number", 7).append_utf8("hash", "ab");
  Array hashes;
  hashes.append_utf8("x").append_int32(2).append_int64(3).append_document(Document{});
  Document document;
  document.append_document("header", header)
      .append_array("list", hashes)
      .append_int32("salt", -1)
      .append_double("ratio", 0.5)
      .append_bool("flag", true)
      .append_null("peerid");

  EXPECT_TRUE(document.built());
  EXPECT_EQ(document.to_json(),
            R"({ "header" : { "number" : 7, "hash" : "ab" }, "list" : [ "x", 2, 3, {  } ], )"
            R"("salt" : -1, "ratio" : 0.5, "flag" : true, "peerid" : null })");
  // Int64 and Int32 stay apart: stored records and the leader query tell them apart.
  bson_iter_t iter;
  // Relaxed JSON prints both integer types as bare numbers, so only the iterator can tell them
  // apart.
  ASSERT_TRUE(bson_iter_init_find(&iter, document.get(), "salt"));
  EXPECT_EQ(bson_iter_type(&iter), BSON_TYPE_INT32);
  ASSERT_TRUE(bson_iter_init(&iter, document.get()));
  // The iterator is both starting point and result: it ends on the nested number. It was
  // initialised again because the search for "salt" had moved it.
  ASSERT_TRUE(bson_iter_find_descendant(&iter, "header.number", &iter));
  EXPECT_EQ(bson_iter_type(&iter), BSON_TYPE_INT64);
}

TEST(Document, TextsMayHoldNulBytes) {
  Document document;
  document.append_utf8("text", std::string("a\0b", 3));
  bson_iter_t iter;
  ASSERT_TRUE(bson_iter_init_find(&iter, document.get(), "text"));
  std::uint32_t length = 0;
  bson_iter_utf8(&iter, &length);
  // The stored length counts the NUL; a C string read would stop after 1 byte.
  EXPECT_EQ(length, 3u);
}

// The mark travels with the content: from child to parent, through an array to its holder, and
// into a copy. Checking the outermost document is therefore enough to learn of a refused append
// inside it.
TEST(Document, RefusedAppendMarksTheDocumentAndItsParents) {
  Document child;
  // 7 bytes: "bad", the NUL and "key". Without the length the key would be a valid "bad".
  child.append_utf8(std::string("bad\0key", 7), "v");
  EXPECT_FALSE(child.built());

  Document parent;
  parent.append_document("child", child);
  EXPECT_FALSE(parent.built());

  Array array;
  array.append_document(child);
  Document holder;
  holder.append_array("items", array);
  EXPECT_FALSE(holder.built());

  Document copy = parent;
  EXPECT_FALSE(copy.built());
}

TEST(Document, RoundTripsThroughItsBytes) {
  Document original;
  original.append_utf8("wallet", "5Grw").append_int64("waiting", 12);
  // Copied out because the span from bytes() lasts only as long as the document stays unchanged.
  const std::vector<std::uint8_t> bytes(original.bytes().begin(), original.bytes().end());

  auto read = Document::from_bytes(bytes);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->to_json(), original.to_json());
}

TEST(Document, FromBytesRefusesMalformedInput) {
  Document valid;
  valid.append_utf8("k", "value");
  const std::vector<std::uint8_t> good(valid.bytes().begin(), valid.bytes().end());

  // The valid document is 18 bytes long and its prefix says so. This copy has 17 bytes and the
  // next one 19, so both disagree with the prefix.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<std::uint8_t> unterminated = good;
  unterminated.back() = 1;
  // The string's own length prefix points past the document's end.
  std::vector<std::uint8_t> bad_element = good;
  // Bytes 0 to 3 hold the document length, 4 the element type, 5 and 6 the key "k" with its NUL.
  // Byte 7 is thus the low byte of the string length, raised here from 6 to 127 in an 18-byte
  // document.
  bad_element[7] = 0x7f;

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"shorter than a header", {5, 0, 0}},
      {"truncated", truncated},
      {"trailing byte", trailing},
      {"missing terminator", unterminated},
      {"element length out of range", bad_element},
  };
  for (const auto& c : cases) {
    auto read = Document::from_bytes(c.bytes);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().kind, ErrorKind::kInvalidArgument) << c.name;
  }
}

TEST(Document, FromJsonReadsExtendedJsonAndRefusesGarbage) {
  auto read = Document::from_json(R"({"waiting": {"$numberLong": "5"}, "n": 1})");
  ASSERT_TRUE(read) << read.error().text;
  bson_iter_t iter;
  ASSERT_TRUE(bson_iter_init_find(&iter, read->get(), "waiting"));
  // 5 would fit an Int32; the $numberLong wrapper is what makes it an Int64.
  EXPECT_EQ(bson_iter_type(&iter), BSON_TYPE_INT64);

  auto garbage = Document::from_json("{not json");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, ErrorKind::kInvalidArgument);
  EXPECT_TRUE(garbage.error().text.starts_with(kInvalidJson)) << garbage.error().text;
}

}  // namespace
}  // namespace mongo
