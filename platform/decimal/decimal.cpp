#include "platform/decimal/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/decimal/wide_uint.hpp"

namespace decimal {

using detail::WideUint;

// Parsing and writing hold the magnitude in a native 128-bit integer: it has room for a 96-bit
// magnitude times 10^9 plus a chunk of nine digits, the most either step needs.
__extension__ using Uint128 = unsigned __int128;

bool fits_96_bits(Uint128 magnitude) {
  return (magnitude >> 96) == 0;
}

// Moves values between Decimal and the wide integer the arithmetic runs on.
struct DecimalParts {
  static WideUint magnitude(const Decimal& d) { return WideUint::from_parts(d.low_, d.high_); }
  static Uint128 magnitude_128(const Decimal& d) {
    return (static_cast<Uint128>(d.high_) << 64) | d.low_;
  }

  // REQUIRES: fits_96_bits(magnitude) and scale <= Decimal::kMaxScale.
  static Decimal make(Uint128 magnitude, std::uint32_t scale, bool negative) {
    Decimal d;
    d.low_ = static_cast<std::uint64_t>(magnitude);
    d.high_ = static_cast<std::uint32_t>(magnitude >> 64);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.negative_ = negative && magnitude != 0;
    return d;
  }

  // REQUIRES: magnitude.fits_96_bits() and scale <= Decimal::kMaxScale.
  static Decimal make(const WideUint& magnitude, std::uint32_t scale, bool negative) {
    Decimal d;
    d.low_ = magnitude.low_64();
    d.high_ = magnitude.word(2);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.negative_ = negative && !magnitude.is_zero();
    return d;
  }
};

namespace {

constexpr std::uint32_t kChunkDigits = 9;  // the most decimal digits a 32-bit word holds
constexpr std::uint32_t kPowersOfTen[kChunkDigits + 1] = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};

Error overflow() {
  return Error{ErrorKind::kOverflow, std::string(errors::kOverflow)};
}
Error invalid_text(std::string_view text) {
  return Error{ErrorKind::kInvalidText, std::string(text)};
}

// Drops fraction digits toward zero until the magnitude fits in 96 bits at a scale of at most 28.
// Fails when even the integer part does not fit.
std::expected<Decimal, Error> fit(WideUint magnitude, std::uint32_t scale, bool negative) {
  while (scale > Decimal::kMaxScale) {
    magnitude.divide_small(10);
    --scale;
  }
  while (!magnitude.fits_96_bits()) {
    if (scale == 0) return std::unexpected(overflow());
    magnitude.divide_small(10);
    --scale;
  }
  return DecimalParts::make(magnitude, scale, negative);
}

// Both magnitudes at the larger scale; 2^96 * 10^28 stays far inside the wide integer.
std::pair<WideUint, WideUint> aligned(const Decimal& a, const Decimal& b) {
  WideUint ma = DecimalParts::magnitude(a);
  WideUint mb = DecimalParts::magnitude(b);
  if (a.scale() < b.scale()) ma = ma * WideUint::power_of_ten(b.scale() - a.scale());
  if (b.scale() < a.scale()) mb = mb * WideUint::power_of_ten(a.scale() - b.scale());
  return {ma, mb};
}

std::expected<Decimal, Error> signed_sum(const Decimal& a, const Decimal& b, bool b_negative) {
  auto [ma, mb] = aligned(a, b);
  std::uint32_t scale = std::max(a.scale(), b.scale());
  WideUint magnitude;
  bool negative = false;
  if (a.is_negative() == b_negative) {
    magnitude = ma + mb;
    negative = b_negative;
  } else if (ma >= mb) {
    magnitude = ma - mb;
    negative = a.is_negative();
  } else {
    magnitude = mb - ma;
    negative = b_negative;
  }
  if (!magnitude.fits_96_bits()) return std::unexpected(overflow());
  return DecimalParts::make(magnitude, scale, negative);
}

}  // namespace

namespace {

// Texts of at most this many digits never overflow the magnitude: 10^28 < 2^96.
constexpr std::size_t kPlainDigits = 28;

// The most digits a 64-bit word takes whatever they are: 10^19 < 2^64.
constexpr std::size_t kWordDigits = 19;

// parse's value of the common text: an optional sign, then digits with at most one point among
// them, at least one and at most kPlainDigits digits in all. Its digits fit in the magnitude
// whatever they are, so its value is their integer at the scale of those after the point, as
// parse's loop would find; they gather in two words, with none of the loop's checks along the
// way. Anything else gives no value, for the loop to read.
std::optional<Decimal> parse_plain(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (text.size() - i > kPlainDigits + 1) return std::nullopt;
  std::uint64_t first = 0;  // the first kWordDigits digits
  std::uint64_t rest = 0;   // the digits after them
  std::size_t count = 0;
  std::size_t point = kPlainDigits + 1;  // the count of digits before the point, if there is one
  for (; i < text.size(); ++i) {
    const auto digit = static_cast<unsigned char>(text[i] - '0');
    if (digit < 10) {
      if (count < kWordDigits) {
        first = first * 10 + digit;
      } else {
        rest = rest * 10 + digit;
      }
      ++count;
    } else if (text[i] == '.' && point > kPlainDigits) {
      point = count;
    } else {
      return std::nullopt;
    }
  }
  if (count == 0 || count > kPlainDigits) return std::nullopt;
  Uint128 magnitude = first;
  if (count > kWordDigits) {
    static constexpr std::uint64_t kPowers[] = {
        1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};
    magnitude = magnitude * kPowers[count - kWordDigits] + rest;
  }
  const std::size_t scale = point > kPlainDigits ? 0 : count - point;
  return DecimalParts::make(magnitude, static_cast<std::uint32_t>(scale), negative);
}

}  // namespace

std::expected<Decimal, Error> parse(std::string_view text) {
  if (auto plain = parse_plain(text)) return *plain;
  return detail::parse_general(text);
}

namespace detail {

std::expected<Decimal, Error> parse_general(std::string_view text) {
  if (text.empty()) return std::unexpected(invalid_text(errors::kEmpty));
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  // Digits gather in `chunk` and join the magnitude nine at a time, and at the point, so that a
  // chunk never mixes integer and fraction digits.
  Uint128 magnitude = 0;
  std::uint32_t chunk = 0;
  std::uint32_t chunk_digits = 0;
  bool seen_digit = false;
  bool seen_point = false;
  std::uint32_t scale = 0;
  auto flush = [&]() {
    magnitude = magnitude * kPowersOfTen[chunk_digits] + chunk;
    chunk = 0;
    chunk_digits = 0;
    return fits_96_bits(magnitude);
  };
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (seen_point && ++scale > Decimal::kMaxScale) {
        return std::unexpected(invalid_text(errors::kTooManyFractionDigits));
      }
      chunk = chunk * 10 + static_cast<std::uint32_t>(c - '0');
      seen_digit = true;
      if (++chunk_digits == kChunkDigits && !flush()) break;
    } else if (c == '.') {
      if (seen_point) return std::unexpected(invalid_text(errors::kSecondPoint));
      if (!flush()) break;
      seen_point = true;
    } else if (c != '_' || !seen_digit) {
      return std::unexpected(invalid_text(errors::kUnexpectedCharacter));
    }
  }
  if (!flush()) {
    return std::unexpected(
        invalid_text(seen_point ? errors::kTooManyDigits : errors::kIntegerPartTooLarge));
  }
  if (!seen_digit) return std::unexpected(invalid_text(errors::kNoDigits));
  return DecimalParts::make(magnitude, scale, negative);
}

}  // namespace detail

std::expected<Decimal, Error> parse_scientific(std::string_view text) {
  std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::unexpected(invalid_text(errors::kNoExponent));
  auto mantissa = parse(text.substr(0, e));
  if (!mantissa) return mantissa;

  std::string_view exponent_text = text.substr(e + 1);
  bool exponent_negative = false;
  if (!exponent_text.empty() && (exponent_text[0] == '+' || exponent_text[0] == '-')) {
    exponent_negative = exponent_text[0] == '-';
    exponent_text.remove_prefix(1);
  }
  if (exponent_text.empty()) return std::unexpected(invalid_text(errors::kBadExponent));
  // Beyond this no non-zero 96-bit magnitude at scale 0 to 28 can be brought into range.
  constexpr std::int64_t kExponentLimit = 1000;
  std::int64_t exponent = 0;
  for (char c : exponent_text) {
    if (c < '0' || c > '9') return std::unexpected(invalid_text(errors::kBadExponent));
    exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
  }
  if (exponent_negative) exponent = -exponent;

  WideUint magnitude = DecimalParts::magnitude(*mantissa);
  std::int64_t scale = static_cast<std::int64_t>(mantissa->scale()) - exponent;
  Error out_of_range = invalid_text(errors::kExponentOutOfRange);
  if (magnitude.is_zero()) {
    return DecimalParts::make(
        magnitude,
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(scale, 0, Decimal::kMaxScale)), false);
  }
  for (; scale > Decimal::kMaxScale; --scale) {
    WideUint shorter = magnitude;
    if (shorter.divide_small(10) != 0) return std::unexpected(out_of_range);
    magnitude = shorter;
  }
  for (; scale < 0; ++scale) {
    magnitude.multiply_small(10);
    if (!magnitude.fits_96_bits()) return std::unexpected(out_of_range);
  }
  return DecimalParts::make(magnitude, static_cast<std::uint32_t>(scale), mantissa->is_negative());
}

Decimal from_int64(std::int64_t value) {
  // The magnitude of INT64_MIN does not fit in int64; take it in unsigned arithmetic.
  std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  return DecimalParts::make(WideUint(magnitude), 0, value < 0);
}

std::size_t write_text(const Decimal& value, std::span<char, kMaxTextSize> out) {
  // The magnitude's digits without leading zeros ("0" for zero), most significant first: in one
  // piece below 2^64, else the digits above the lowest 19 and those 19, zero-padded.
  constexpr std::uint64_t kTenToThe19 = 10'000'000'000'000'000'000ULL;
  char digits[32];
  const Uint128 magnitude = DecimalParts::magnitude_128(value);
  std::size_t count = 0;
  if (magnitude >> 64 == 0) {
    count = static_cast<std::size_t>(
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(magnitude)).ptr -
        digits);
  } else {
    const auto upper = static_cast<std::uint64_t>(magnitude / kTenToThe19);
    const auto lower = static_cast<std::uint64_t>(magnitude % kTenToThe19);
    count =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, upper).ptr - digits);
    char low_digits[20];
    const auto low_count = static_cast<std::size_t>(
        std::to_chars(low_digits, low_digits + sizeof low_digits, lower).ptr - low_digits);
    std::memset(digits + count, '0', 19 - low_count);
    std::memcpy(digits + count + 19 - low_count, low_digits, low_count);
    count += 19;
  }

  std::size_t size = 0;
  if (value.is_negative()) out[size++] = '-';
  const std::size_t scale = value.scale();
  if (scale == 0) {
    std::memcpy(out.data() + size, digits, count);
    return size + count;
  }
  if (count > scale) {
    const std::size_t integer_digits = count - scale;
    std::memcpy(out.data() + size, digits, integer_digits);
    size += integer_digits;
    out[size++] = '.';
    std::memcpy(out.data() + size, digits + integer_digits, scale);
    return size + scale;
  }
  out[size++] = '0';
  out[size++] = '.';
  std::memset(out.data() + size, '0', scale - count);
  size += scale - count;
  std::memcpy(out.data() + size, digits, count);
  return size + count;
}

std::string to_string(const Decimal& value) {
  char text[kMaxTextSize];
  return std::string(text, write_text(value, text));
}

Decimal rescale(const Decimal& value, std::uint32_t places) {
  places = std::min(places, Decimal::kMaxScale);
  WideUint magnitude = DecimalParts::magnitude(value);
  std::uint32_t scale = value.scale();
  while (scale > places) {
    std::uint32_t step = std::min(scale - places, kChunkDigits);
    magnitude.divide_small(kPowersOfTen[step]);
    scale -= step;
  }
  for (; scale < places; ++scale) {
    WideUint padded = magnitude;
    padded.multiply_small(10);
    if (!padded.fits_96_bits()) break;
    magnitude = padded;
  }
  return DecimalParts::make(magnitude, scale, value.is_negative());
}

std::expected<Decimal, Error> add(const Decimal& a, const Decimal& b) {
  return signed_sum(a, b, b.is_negative());
}

std::expected<Decimal, Error> subtract(const Decimal& a, const Decimal& b) {
  return signed_sum(a, b, !b.is_negative() && !b.is_zero());
}

std::expected<Decimal, Error> multiply(const Decimal& a, const Decimal& b) {
  WideUint product = DecimalParts::magnitude(a) * DecimalParts::magnitude(b);
  return fit(product, a.scale() + b.scale(), a.is_negative() != b.is_negative());
}

std::expected<Decimal, Error> divide(const Decimal& dividend, const Decimal& divisor,
                                     std::uint32_t places) {
  if (divisor.is_zero()) {
    return std::unexpected(Error{ErrorKind::kDivisionByZero, std::string(errors::kDivisionByZero)});
  }
  places = std::min(places, Decimal::kMaxScale);
  // (m1 / 10^s1) / (m2 / 10^s2) at p places is floor(m1 * 10^(s2 + p) / (m2 * 10^s1)).
  WideUint numerator =
      DecimalParts::magnitude(dividend) * WideUint::power_of_ten(divisor.scale() + places);
  WideUint denominator =
      DecimalParts::magnitude(divisor) * WideUint::power_of_ten(dividend.scale());
  return fit(numerator / denominator, places, dividend.is_negative() != divisor.is_negative());
}

std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) {
  if (a.is_negative() != b.is_negative()) {
    return a.is_negative() ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  auto [ma, mb] = aligned(a, b);
  std::strong_ordering by_magnitude = a.is_negative() ? mb <=> ma : ma <=> mb;
  return by_magnitude;
}

bool operator==(const Decimal& a, const Decimal& b) {
  return (a <=> b) == 0;
}

}  // namespace decimal
