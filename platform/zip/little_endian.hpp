// Little-endian integers at a byte offset of a buffer the caller has sized-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zip::detail {

template <typename T>
T read_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | static_cast<T>(static_cast<T>(bytes[offset + i]) << (8 * i)));
  }
  return value;
}

inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return read_le<std::uint16_t>(b, at);
}
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return read_le<std::uint32_t>(b, at);
}
inline std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at) {
  return read_le<std::uint64_t>(b, at);
}

}  // namespace zip::detail
