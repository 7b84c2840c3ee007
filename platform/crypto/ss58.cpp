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

// The version bytes and the key that the checksum covers, with room for the checksum.
struct Payload {
  std::array<std::uint8_t, 2 + kKeySize + kChecksumSize> bytes{};
  std::size_t size = 0;
  ByteView checksummed() const { return ByteView(bytes.data(), size); }
};

Payload payload_of(const Ss58Key& key, std::uint16_t version) {
  Payload payload;
  if (version < 64) {
    payload.bytes[payload.size++] = static_cast<std::uint8_t>(version);
  } else {
    // Fourteen bits: the first byte is 01 and bits 2..7, the second bits 0..1 then 8..13.
    payload.bytes[payload.size++] = static_cast<std::uint8_t>(((version & 0xfc) >> 2) | 0x40);
    payload.bytes[payload.size++] =
        static_cast<std::uint8_t>((version >> 8) | ((version & 0x03) << 6));
  }
  std::copy(key.begin(), key.end(),
            payload.bytes.begin() + static_cast<std::ptrdiff_t>(payload.size));
  payload.size += kKeySize;
  return payload;
}

// The text of `payload` followed by the start of its checksum digest.
Ss58Text text_of(const Payload& payload, const Blake2b512Digest& digest) {
  std::array<std::uint8_t, 2 + kKeySize + kChecksumSize> bytes = payload.bytes;
  std::copy_n(digest.begin(), kChecksumSize,
              bytes.begin() + static_cast<std::ptrdiff_t>(payload.size));
  Ss58Text text{};
  text.size = base58_encode_to(ByteView(bytes.data(), payload.size + kChecksumSize), text.chars);
  return text;
}

Blake2b512Digest checksum_digest(ByteView version_and_key) {
  return blake2b_512({bytes_of(kChecksumContext), version_and_key});
}

// The checksum input of each address of a batch: the context, then its version bytes and key.
struct ChecksumInputs {
  std::array<std::array<std::uint8_t, kChecksumContext.size() + 2 + kKeySize>, kBlake2bLanes>
      blocks;
  std::array<ByteView, kBlake2bLanes> views;

  void set(std::size_t lane, ByteView version_and_key) {
    auto& block = blocks[lane];
    std::copy(kChecksumContext.begin(), kChecksumContext.end(), block.begin());
    std::copy(version_and_key.begin(), version_and_key.end(),
              block.begin() + static_cast<std::ptrdiff_t>(kChecksumContext.size()));
    views[lane] = ByteView(block.data(), kChecksumContext.size() + version_and_key.size());
  }
};

// Checks 6 and 7 of one address whose checksum digest is `digest`.
std::expected<void, Error> check_against(const Ss58Unchecked& address,
                                         const Blake2b512Digest& digest) {
  const ByteView carried = address.checksum();
  if (!std::equal(carried.begin(), carried.end(), digest.begin())) {
    return std::unexpected(invalid_input(errors::kSs58BadChecksum));
  }
  if (address.version != kWalletAddressVersion && !ss58_version_listed(address.version)) {
    return std::unexpected(invalid_input(errors::kSs58UnlistedVersion));
  }
  return {};
}

}  // namespace

Ss58Text ss58_text(const Ss58Key& key, std::uint16_t version) {
  const Payload payload = payload_of(key, version);
  return text_of(payload, checksum_digest(payload.checksummed()));
}

std::string ss58_encode(const Ss58Key& key, std::uint16_t version) {
  return std::string(ss58_text(key, version).view());
}

void ss58_texts(std::span<const Ss58Key* const> keys, std::span<Ss58Text> out,
                std::uint16_t version) {
  for (std::size_t first = 0; first < keys.size(); first += kBlake2bLanes) {
    const std::size_t count = std::min(kBlake2bLanes, keys.size() - first);
    std::array<Payload, kBlake2bLanes> payloads;
    ChecksumInputs inputs;
    for (std::size_t lane = 0; lane < count; ++lane) {
      payloads[lane] = payload_of(*keys[first + lane], version);
      inputs.set(lane, payloads[lane].checksummed());
    }
    std::array<Blake2b512Digest, kBlake2bLanes> digests;
    blake2b_512_blocks(std::span(inputs.views).first(count), digests);
    for (std::size_t lane = 0; lane < count; ++lane) {
      out[first + lane] = text_of(payloads[lane], digests[lane]);
    }
  }
}

std::expected<Ss58Unchecked, Error> ss58_decode_unchecked(std::string_view text) {
  if (text.size() > kMaxTextSize) return std::unexpected(invalid_input(errors::kSs58BadLength));
  Ss58Unchecked address;
  std::copy(kChecksumContext.begin(), kChecksumContext.end(), address.bytes.begin());
  const std::span<std::uint8_t> decoded_bytes =
      std::span(address.bytes).subspan(kChecksumContext.size());
  auto decoded = base58_decode_to(text, decoded_bytes);
  if (!decoded) return std::unexpected(invalid_input(errors::kSs58NotBase58));
  const ByteView bytes = decoded_bytes.first(*decoded);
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
  address.prefix_size = static_cast<std::uint8_t>(prefix_size);
  address.version = version;
  return address;
}

Ss58Key Ss58Unchecked::key() const {
  Ss58Key key;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(kChecksumContext.size() + prefix_size),
              kKeySize, key.begin());
  return key;
}

std::expected<void, Error> ss58_check_all(std::span<const Ss58Unchecked> addresses) {
  for (std::size_t first = 0; first < addresses.size(); first += kBlake2bLanes) {
    const std::size_t count = std::min(kBlake2bLanes, addresses.size() - first);
    std::array<ByteView, kBlake2bLanes> inputs;
    for (std::size_t lane = 0; lane < count; ++lane) {
      inputs[lane] = addresses[first + lane].checksummed();
    }
    std::array<Blake2b512Digest, kBlake2bLanes> digests;
    blake2b_512_blocks(std::span(inputs).first(count), digests);
    for (std::size_t lane = 0; lane < count; ++lane) {
      if (auto checked = check_against(addresses[first + lane], digests[lane]); !checked) {
        return checked;
      }
    }
  }
  return {};
}

std::expected<Ss58Key, Error> ss58_decode(std::string_view text) {
  auto address = ss58_decode_unchecked(text);
  if (!address) return std::unexpected(address.error());
  if (auto checked = check_against(*address, blake2b_512(address->checksummed())); !checked) {
    return std::unexpected(checked.error());
  }
  return address->key();
}

bool ss58_version_listed(std::uint16_t version) {
  return std::ranges::binary_search(kListedVersions, version);
}

}  // namespace crypto
