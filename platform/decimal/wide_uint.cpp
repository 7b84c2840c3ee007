/*
 * Fixed-width unsigned arithmetic on 32-bit words, least significant first, with 64-bit
 * intermediates carrying between words. Results wrap at the full width without any signal, so
 * callers must keep values in range and use fits_96_bits before narrowing. Division is built from
 * the bit helpers, comparison and subtraction.
 */
#include "platform/decimal/wide_uint.hpp"

namespace decimal::detail {

WideUint::WideUint(std::uint64_t value) {
  words_[0] = static_cast<std::uint32_t>(value);
  words_[1] = static_cast<std::uint32_t>(value >> 32);
}

WideUint WideUint::from_parts(std::uint64_t low, std::uint32_t high) {
  WideUint result(low);
  result.words_[2] = high;
  return result;
}

// 10^9 is the largest power of ten a 32-bit factor can hold, so exponent 28 takes three large
// steps and one small.
WideUint WideUint::power_of_ten(unsigned exponent) {
  WideUint result(1);
  for (; exponent >= 9; exponent -= 9) result.multiply_small(1'000'000'000);
  for (; exponent > 0; --exponent) result.multiply_small(10);
  return result;
}

bool WideUint::is_zero() const {
  for (std::uint32_t w : words_) {
    if (w != 0) return false;
  }
  return true;
}

bool WideUint::fits_96_bits() const {
  for (std::size_t i = 3; i < kWords; ++i) {
    if (words_[i] != 0) return false;
  }
  return true;
}

// Words above the second are ignored.
std::uint64_t WideUint::low_64() const {
  return static_cast<std::uint64_t>(words_[1]) << 32 | words_[0];
}

// A 32-bit product plus a 32-bit carry stays below 2^64; the carry out of the top word is dropped.
void WideUint::multiply_small(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& w : words_) {
    std::uint64_t product = static_cast<std::uint64_t>(w) * factor + carry;
    w = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
}

// Leaves the quotient in place and returns the remainder. The divisor must not be zero. As the
// running remainder is below the divisor, each partial quotient fits one word.
std::uint32_t WideUint::divide_small(std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (std::size_t i = kWords; i-- > 0;) {
    std::uint64_t current = remainder << 32 | words_[i];
    words_[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  return static_cast<std::uint32_t>(remainder);
}

WideUint operator+(const WideUint& a, const WideUint& b) {
  WideUint sum;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < WideUint::kWords; ++i) {
    std::uint64_t s = static_cast<std::uint64_t>(a.words_[i]) + b.words_[i] + carry;
    sum.words_[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  return sum;
}

// Needs a >= b, or the result wraps. For words 0 - 1, the borrow adds 2^32 and leaves 0xFFFFFFFF.
WideUint operator-(const WideUint& a, const WideUint& b) {
  WideUint difference;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < WideUint::kWords; ++i) {
    std::uint64_t subtrahend = static_cast<std::uint64_t>(b.words_[i]) + borrow;
    std::uint64_t minuend = a.words_[i];
    borrow = minuend < subtrahend ? 1 : 0;
    difference.words_[i] = static_cast<std::uint32_t>((borrow << 32) + minuend - subtrahend);
  }
  return difference;
}

WideUint operator*(const WideUint& a, const WideUint& b) {
  WideUint product;
  for (std::size_t i = 0; i < WideUint::kWords; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; i + j < WideUint::kWords; ++j) {
      // The largest possible sum here is exactly 2^64 - 1, so it cannot overflow.
      std::uint64_t cell =
          static_cast<std::uint64_t>(a.words_[i]) * b.words_[j] + product.words_[i + j] + carry;
      product.words_[i + j] = static_cast<std::uint32_t>(cell);
      carry = cell >> 32;
    }
  }
  return product;
}

WideUint operator/(const WideUint& dividend, const WideUint& divisor) {
  // Schoolbook binary long division: at most 320 steps, enough for amounts.
  WideUint quotient;
  WideUint remainder;
  for (std::size_t i = dividend.bit_length(); i-- > 0;) {
    remainder.shift_left_one();
    if (dividend.bit(i)) remainder.words_[0] |= 1;
    // The remainder was below the divisor before the shift, so one subtraction suffices. For 7 / 2
    // the quotient bits are 0, 1, 1, giving 3.
    if (remainder >= divisor) {
      remainder = remainder - divisor;
      quotient.words_[i / 32] |= std::uint32_t{1} << (i % 32);
    }
  }
  return quotient;
}

std::strong_ordering operator<=>(const WideUint& a, const WideUint& b) {
  for (std::size_t i = WideUint::kWords; i-- > 0;) {
    if (a.words_[i] != b.words_[i]) return a.words_[i] <=> b.words_[i];
  }
  return std::strong_ordering::equal;
}

// Zero has length 0, so division then skips its loop.
std::size_t WideUint::bit_length() const {
  for (std::size_t i = kWords; i-- > 0;) {
    if (words_[i] != 0) {
      std::size_t bits = 0;
      for (std::uint32_t w = words_[i]; w != 0; w >>= 1) ++bits;
      return i * 32 + bits;
    }
  }
  return 0;
}

bool WideUint::bit(std::size_t index) const {
  return (words_[index / 32] >> (index % 32)) & 1;
}

void WideUint::shift_left_one() {
  // Going from the top down reads each lower word before it is shifted.
  for (std::size_t i = kWords; i-- > 1;) {
    words_[i] = words_[i] << 1 | words_[i - 1] >> 31;
  }
  words_[0] <<= 1;
}

}  // namespace decimal::detail
