// SS58 addresses of 32-byte public keys: base58 (Bitcoin alphabet) of the address version (one
// byte below 64, or two bytes for 64 to 16383), the key, and a two-byte checksum, which is the
// start of BLAKE2b-512 over "SS58PRE", the version bytes and the key.
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypto/bytes.hpp"
#include "platform/crypto/errors.hpp"

namespace crypto {

using Ss58Key = std::array<std::uint8_t, 32>;

// The version of every wallet address this system writes.
inline constexpr std::uint16_t kWalletAddressVersion = 42;

// The longest address text: two version bytes, the key and the checksum.
inline constexpr std::size_t kSs58MaxTextSize = 50;

// An address text held in place, for writers that copy it on at once.
struct Ss58Text {
  std::array<char, kSs58MaxTextSize> chars;
  std::size_t size;
  std::string_view view() const { return {chars.data(), size}; }
};

// The address text of `key` under `version`; version 42 gives 48 characters starting with "5".
// REQUIRES: version <= 16383.
Ss58Text ss58_text(const Ss58Key& key, std::uint16_t version = kWalletAddressVersion);
std::string ss58_encode(const Ss58Key& key, std::uint16_t version = kWalletAddressVersion);
// ss58_text of each of `keys` into `out`, in order, their checksums computed side by side: for
// writers of many addresses at once. REQUIRES: out.size() >= keys.size(), version <= 16383.
void ss58_texts(std::span<const Ss58Key* const> keys, std::span<Ss58Text> out,
                std::uint16_t version = kWalletAddressVersion);

// The key an address carries, whatever its version; the version is not returned. Checks, in this
// order, each failing (kInvalidInput) with its text:
//   1. the text is at most 50 characters, the longest text of 36 bytes, checked before anything
//      is decoded (errors::kSs58BadLength);
//   2. the text is base58 (errors::kSs58NotBase58);
//   3. the first byte is below 128 (errors::kSs58BadPrefixByte);
//   4. the length is 1 + 32 + 2 bytes for a first byte below 64, 2 + 32 + 2 bytes for one from
//      64 to 127 (errors::kSs58BadLength);
//   5. the version is not 46 or 47, which SS58 reserves (errors::kSs58ReservedVersion);
//   6. the checksum matches (errors::kSs58BadChecksum);
//   7. the version is 42 or one the SS58 registry lists (errors::kSs58UnlistedVersion).
std::expected<Ss58Key, Error> ss58_decode(std::string_view text);

// An address whose text passed checks 1 to 5 of ss58_decode, its checksum not yet compared: for
// readers of many addresses, which compare the checksums of several side by side
// (ss58_check_all) before they take any key as read.
struct Ss58Unchecked {
  // "SS58PRE", then the decoded bytes: the version bytes, the key and the checksum; the text is
  // decoded in place here, so the checksum's input needs no copy.
  std::array<std::uint8_t, 7 + kSs58MaxTextSize> bytes;
  std::uint8_t prefix_size;
  std::uint16_t version;

  Ss58Key key() const;
  // The checksum's input: "SS58PRE", the version bytes and the key.
  ByteView checksummed() const { return ByteView(bytes.data(), 7 + prefix_size + 32); }
  // The checksum the text carries.
  ByteView checksum() const { return ByteView(bytes.data() + 7 + prefix_size + 32, 2); }
};
std::expected<Ss58Unchecked, Error> ss58_decode_unchecked(std::string_view text);
// Checks 6 and 7 of ss58_decode for each of `addresses` in order: the refusal of the first that
// fails, or success when every one passes.
std::expected<void, Error> ss58_check_all(std::span<const Ss58Unchecked> addresses);

// Whether the SS58 address-format registry lists `version` for use (the reserved 46 and 47 are
// not counted).
bool ss58_version_listed(std::uint16_t version);

}  // namespace crypto
