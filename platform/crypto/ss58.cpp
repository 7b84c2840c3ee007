#include "platform/crypto/ss58.hpp"

#include <algorithm>
#include <span>

#include "platform/crypto/base58.hpp"
#include "platform/crypto/blake2b.hpp"

namespace crypto {
namespace {

constexpr std::string_view kChecksumContext = "SS58PRE";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kChecksumSize = 2;
// Two version bytes, the key and the checksum; a longer text is refused before it is decoded.
constexpr std::size_t kMaxTextSize = base58_max_text_size(2 + kKeySize + kChecksumSize);
static_assert(kMaxTextSize == kSs58MaxTextSize);

// The prefixes of the published SS58 registry, ascending, without the reserved 46 and 47.
constexpr std::uint16_t kListedVersions[] = {
    0,    1,    2,    3,    4,     5,     6,     7,     8,     9,     10,    11,    12,
    13,   14,   15,   16,   17,    18,    19,    20,    21,    22,    23,    24,    25,
    26,   27,   28,   29,   30,    31,    32,    33,    34,    35,    36,    37,    38,
    39,   40,   41,   42,   43,    44,    45,    48,    49,    50,    51,    52,    53,
    54,   55,   56,   57,   58,    63,    64,    65,    66,    67,    68,    69,    71,
    72,   73,   77,   78,   81,    88,    89,    90,    92,    93,    98,    99,    100,
    101,  105,  110,  113,  117,   126,   128,   129,   131,   136,   137,   172,   252,
    255,  268,  420,  440,  666,   777,   789,   995,   1110,  1221,  1222,  1284,  1285,
    1328, 1337, 1516, 1985, 2007,  2009,  2021,  2032,  2092,  2106,  2112,  2199,  2206,
    2207, 2254, 3333, 4450, 5234,  5845,  6094,  7007,  7013,  7306,  7391,  8866,  8883,
    8886, 9072, 9807, 9935, 10041, 11330, 11331, 11486, 11820, 12155, 12191, 13116, 14697,
};
static_assert(std::ranges::is_sorted(kListedVersions));

std::array<std::uint8_t, kChecksumSize> checksum(ByteView version_and_key) {
  const Blake2b512Digest digest = blake2b_512({bytes_of(kChecksumContext), version_and_key});
  return {digest[0], digest[1]};
}

}  // namespace

Ss58Text ss58_text(const Ss58Key& key, std::uint16_t version) {
  std::array<std::uint8_t, 2 + kKeySize + kChecksumSize> bytes{};
  std::size_t size = 0;
  if (version < 64) {
    bytes[size++] = static_cast<std::uint8_t>(version);
  } else {
    // Fourteen bits: the first byte is 01 and bits 2..7, the second bits 0..1 then 8..13.
    bytes[size++] = static_cast<std::uint8_t>(((version & 0xfc) >> 2) | 0x40);
    bytes[size++] = static_cast<std::uint8_t>((version >> 8) | ((version & 0x03) << 6));
  }
  std::copy(key.begin(), key.end(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  size += kKeySize;
  const auto sum = checksum(ByteView(bytes.data(), size));
  bytes[size++] = sum[0];
  bytes[size++] = sum[1];
  Ss58Text text{};
  text.size = base58_encode_to(ByteView(bytes.data(), size), text.chars);
  return text;
}

std::string ss58_encode(const Ss58Key& key, std::uint16_t version) {
  return std::string(ss58_text(key, version).view());
}

std::expected<Ss58Key, Error> ss58_decode(std::string_view text) {
  if (text.size() > kMaxTextSize) return std::unexpected(invalid_input(errors::kSs58BadLength));
  std::array<std::uint8_t, kMaxTextSize> buffer;
  auto decoded = base58_decode_to(text, buffer);
  if (!decoded) return std::unexpected(invalid_input(errors::kSs58NotBase58));
  const ByteView bytes(buffer.data(), *decoded);
  if (!bytes.empty() && bytes[0] >= 128) {
    return std::unexpected(invalid_input(errors::kSs58BadPrefixByte));
  }
  std::size_t prefix_size = !bytes.empty() && bytes[0] >= 64 ? 2 : 1;
  if (bytes.size() != prefix_size + kKeySize + kChecksumSize) {
    return std::unexpected(invalid_input(errors::kSs58BadLength));
  }
  std::uint16_t version = bytes[0];
  if (prefix_size == 2) {
    auto lower = static_cast<std::uint8_t>((bytes[0] << 2) | (bytes[1] >> 6));
    auto upper = static_cast<std::uint16_t>(bytes[1] & 0x3f);
    version = static_cast<std::uint16_t>(lower | (upper << 8));
  }
  if (version == 46 || version == 47) {
    return std::unexpected(invalid_input(errors::kSs58ReservedVersion));
  }
  const auto expected_sum = checksum(bytes.first(prefix_size + kKeySize));
  if (!std::equal(expected_sum.begin(), expected_sum.end(), bytes.end() - kChecksumSize)) {
    return std::unexpected(invalid_input(errors::kSs58BadChecksum));
  }
  if (version != kWalletAddressVersion && !ss58_version_listed(version)) {
    return std::unexpected(invalid_input(errors::kSs58UnlistedVersion));
  }
  Ss58Key key{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(prefix_size), kKeySize, key.begin());
  return key;
}

bool ss58_version_listed(std::uint16_t version) {
  return std::ranges::binary_search(kListedVersions, version);
}

}  // namespace crypto
