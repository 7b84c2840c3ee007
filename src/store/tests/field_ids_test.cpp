// The key matchers of the stored records: exact matches by index, the field count for a key to
// skip.
#include "src/store/field_ids.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace store {
namespace {

TEST(FieldIdentifiers, MatchExactlyOrSkip) {
  const std::vector<std::pair<std::string_view, std::size_t>> header = {
      {"number", 0}, {"hash", 1},   {"previous", 2},  {"validator", 3},
      {"relay", 4},  {"merkel", 5}, {"signature", 6}, {"date", 7},
      {"Number", 8}, {"date ", 8},  {"", 8},          {"signatgure", 8}};
  for (const auto& [key, index] : header) {
    EXPECT_EQ(identify_header_field(key), index) << key;
  }
  EXPECT_EQ(identify_coinbase_data_field("validator_fee"), 4u);
  EXPECT_EQ(identify_coinbase_data_field("Fees"), 5u);
  EXPECT_EQ(identify_trx_data_field("salt"), 4u);
  EXPECT_EQ(identify_trx_data_field("_id"), 5u);
}

}  // namespace
}  // namespace store
