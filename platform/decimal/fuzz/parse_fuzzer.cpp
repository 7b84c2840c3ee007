// Any text either fails to parse or parses to a number whose written form reads back to the
// same number at the same scale and writes the same text again; the same holds for what
// scientific notation reads. parse gives what its character loop gives: the same value, scale
// and sign, or the same refusal.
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

void check_against_the_loop(std::string_view text) {
  const auto fast = decimal::parse(text);
  const auto general = decimal::detail::parse_general(text);
  if (fast.has_value() != general.has_value()) std::abort();
  if (!fast) {
    if (fast.error() != general.error()) std::abort();
  } else if (decimal::to_string(*fast) != decimal::to_string(*general) ||
             fast->scale() != general->scale() || fast->is_negative() != general->is_negative()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_against_the_loop(text);
  if (auto value = decimal::parse(text)) check_round_trip(*value);
  if (auto value = decimal::parse_scientific(text)) check_round_trip(*value);
  return 0;
}
