// Any text either fails to parse or parses to a number whose written form reads back to the
// same number at the same scale and writes the same text again; the same holds for what
// scientific notation reads.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/decimal/decimal.hpp"

namespace {

void check_round_trip(const decimal::Decimal& value) {
  std::string written = decimal::to_string(value);
  auto again = decimal::parse(written);
  if (!again || decimal::to_string(*again) != written || again->scale() != value.scale() ||
      !(*again == value)) {
    std::abort();
  }
  decimal::Decimal at_12 = decimal::rescale(value, 12);
  if (at_12.is_negative() != (value.is_negative() && !at_12.is_zero())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = decimal::parse(text)) check_round_trip(*value);
  if (auto value = decimal::parse_scientific(text)) check_round_trip(*value);
  return 0;
}
