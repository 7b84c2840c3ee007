// Any text either fails to parse or parses to a number whose written form reads back to the
// same number at the same scale and writes the same text again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/decimal/decimal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = decimal::parse(text);
  if (!value) return 0;
  std::string written = decimal::to_string(*value);
  auto again = decimal::parse(written);
  if (!again || decimal::to_string(*again) != written || again->scale() != value->scale() ||
      !(*again == *value)) {
    std::abort();
  }
  decimal::Decimal at_12 = decimal::rescale(*value, 12);
  if (at_12.is_negative() != (value->is_negative() && !at_12.is_zero())) std::abort();
  return 0;
}
