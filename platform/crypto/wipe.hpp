// Overwrites secret bytes with zeros in a way the compiler may not optimise away.
#pragma once

#include <cstdint>
#include <span>

namespace crypto {

void wipe(std::span<std::uint8_t> secret);

}  // namespace crypto
