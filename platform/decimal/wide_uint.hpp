// Internal to the decimal library: a fixed-width unsigned integer wide enough for every
// intermediate value of decimal arithmetic (a 96-bit magnitude times 10^56 needs 283 bits).
//
// Thread safety: a plain value type.
#pragma once

#include <array>
#include <compare>
#include <cstdint>

namespace decimal::detail {

class WideUint {
 public:
  static constexpr std::size_t kWords = 10;  // 320 bits

  constexpr WideUint() = default;
  explicit WideUint(std::uint64_t value);

  // The 96-bit magnitude low + high * 2^64.
  static WideUint from_parts(std::uint64_t low, std::uint32_t high);

  // 10^exponent. REQUIRES: exponent <= 96.
  static WideUint power_of_ten(unsigned exponent);

  bool is_zero() const;
  bool fits_96_bits() const;
  std::uint64_t low_64() const;
  std::uint32_t word(std::size_t index) const { return words_[index]; }

  // REQUIRES: the result fits in kWords words.
  void multiply_small(std::uint32_t factor);
  // Divides in place and returns the remainder. REQUIRES: divisor != 0.
  std::uint32_t divide_small(std::uint32_t divisor);

  // REQUIRES: the sum fits in kWords words.
  friend WideUint operator+(const WideUint& a, const WideUint& b);
  // REQUIRES: a >= b.
  friend WideUint operator-(const WideUint& a, const WideUint& b);
  // REQUIRES: the product fits in kWords words.
  friend WideUint operator*(const WideUint& a, const WideUint& b);
  // Quotient truncated toward zero. REQUIRES: !divisor.is_zero().
  friend WideUint operator/(const WideUint& dividend, const WideUint& divisor);

  friend std::strong_ordering operator<=>(const WideUint& a, const WideUint& b);
  friend bool operator==(const WideUint& a, const WideUint& b) = default;

 private:
  std::size_t bit_length() const;
  bool bit(std::size_t index) const;
  void shift_left_one();

  std::array<std::uint32_t, kWords> words_{};  // least significant first
};

}  // namespace decimal::detail
