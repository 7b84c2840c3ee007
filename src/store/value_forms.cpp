// Amounts go to platform/decimal. TEMPORARY bodies for the rest: narrow stand-ins for the SS58
// and peer id parsers of platform/crypto and platform/p2p/identity, and the signature text of
// src/records, replaced by calls into them once they are on main.
#include "src/store/value_forms.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <vector>

namespace store {
namespace {

constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Keeps the number least significant byte first, multiplying it by 58 and adding a digit for each
// character: "21" gives 1, then 1 * 58 + 0 = 58, the single byte 0x3a. An empty text gives no
// bytes.
std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') {
    ++zeros;
  }
  for (char c : text) {
    const auto at = kBase58.find(c);
    if (at == std::string_view::npos) {
      return std::nullopt;
    }
    unsigned carry = static_cast<unsigned>(at);
    for (auto& byte : out) {
      carry += 58u * byte;
      byte = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      out.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  // Leading '1' digits add nothing to the number, so their zero bytes are restored here, at the
  // end that the reverse turns into the front.
  out.insert(out.end(), zeros, 0);
  std::reverse(out.begin(), out.end());
  return out;
}

// Inverse of base58_decode: the number is kept as base 58 digits, least significant first, and
// multiplied by 256 per byte. Byte 58 gives digits 0 and 1, written in reverse as "21".
std::string base58_encode(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> digits;
  for (auto byte : bytes) {
    unsigned carry = byte;
    for (auto& digit : digits) {
      carry += static_cast<unsigned>(digit) << 8;
      digit = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out;
  // Leading zero bytes produce no digits, so each is written as '1' to keep the length
  // recoverable.
  for (std::size_t i = 0; i < bytes.size() && bytes[i] == 0; ++i) {
    out += '1';
  }
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    out += kBase58[*it];
  }
  return out;
}

// The payload is the prefix and key without the checksum. The full 64-byte BLAKE2b digest is
// written, which `digest` must have room for, and its first two bytes are the checksum.
std::array<std::uint8_t, 2> ss58_checksum(std::span<const std::uint8_t> payload) {
  std::array<std::uint8_t, 64> digest{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr);
  EVP_DigestUpdate(ctx, "SS58PRE", 7);
  EVP_DigestUpdate(ctx, payload.data(), payload.size());
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  EVP_MD_CTX_free(ctx);
  return {digest[0], digest[1]};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Seven bits per byte, lowest group first: 0x80 0x01 reads as 0 + (1 << 7) = 128. Fails when bytes
// run out or the ninth still has its continuation bit, so the shift stays within 64 bits. `at`
// moves past what was read, even on failure.
bool read_varint(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 63; shift += 7) {
    if (at >= bytes.size()) {
      return false;
    }
    const auto byte = bytes[at++];
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<records::Amount, std::string> parse_amount(std::string_view text) {
  auto amount = decimal::parse(text);
  if (!amount) {
    return std::unexpected(std::move(amount.error().text));
  }
  return *amount;
}

std::string amount_text(const records::Amount& amount) { return decimal::to_string(amount); }

std::expected<records::WalletAddress, std::string> parse_wallet(std::string_view text) {
  const auto bytes = base58_decode(text);
  if (!bytes) {
    return std::unexpected(std::string("Base 58 requirement is violated"));
  }
  std::size_t prefix = 0;
  // Both accepted sizes leave 32 key bytes: 35 - 1 - 2 and 36 - 2 - 2. The first byte must agree
  // with the prefix length, and the size test comes first so that an empty result is never
  // indexed.
  if (bytes->size() == 35 && (*bytes)[0] < 64) {
    prefix = 1;
  } else if (bytes->size() == 36 && (*bytes)[0] >= 64 && (*bytes)[0] < 128) {
    prefix = 2;
  } else if (!bytes->empty() && (*bytes)[0] >= 128) {
    return std::unexpected(std::string("Invalid SS58 prefix byte."));
  } else {
    return std::unexpected(std::string("Length is bad"));
  }
  const std::span<const std::uint8_t> all(*bytes);
  const auto sum = ss58_checksum(all.first(all.size() - 2));
  if (sum[0] != all[all.size() - 2] || sum[1] != all[all.size() - 1]) {
    return std::unexpected(std::string("Invalid checksum"));
  }
  // Tested after the checksum, so a damaged address with such a prefix is reported as a checksum
  // failure.
  if (prefix == 1 && (all[0] == 46 || all[0] == 47)) {
    return std::unexpected(std::string("Invalid SS58 format."));
  }
  records::WalletAddress wallet;
  std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(prefix), wallet.key.size(),
              wallet.key.begin());
  return wallet;
}

// The original prefix is not kept in WalletAddress, so an address parsed with another prefix is
// written back as a different text for the same key.
std::string wallet_text(const records::WalletAddress& wallet) {
  std::vector<std::uint8_t> payload{42};
  payload.insert(payload.end(), wallet.key.begin(), wallet.key.end());
  const auto sum = ss58_checksum(payload);
  payload.insert(payload.end(), sum.begin(), sum.end());
  return base58_encode(payload);
}

std::optional<records::PeerId> peer_id_from_bytes(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  std::uint64_t code = 0, length = 0;
  // The order matters: each read_varint moves `at`, which ends where the digest starts and never
  // exceeds the size, so the subtraction cannot wrap. For 0x12 0x20 and 32 more bytes, `at` is 2
  // and 34 - 2 equals the length 32.
  if (!read_varint(bytes, at, code) || !read_varint(bytes, at, length) || length > 64 ||
      bytes.size() - at != length) {
    return std::nullopt;
  }
  // Code 0x12 may carry any length up to 64 here, code 0x00 only up to 42.
  if (code != 0x12 && !(code == 0x00 && length <= 42)) {
    return std::nullopt;
  }
  return records::PeerId{{bytes.begin(), bytes.end()}};
}

std::optional<records::PeerId> peer_id_from_text(std::string_view text) {
  const auto bytes = base58_decode(text);
  if (!bytes) {
    return std::nullopt;
  }
  return peer_id_from_bytes(*bytes);
}

std::string peer_id_text(const records::PeerId& peer) {
  return base58_encode(peer.multihash);
}

std::expected<records::Signature, std::string> parse_signature(std::string_view text) {
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
  }
  if (text.size() % 2 != 0) {
    return std::unexpected(std::string("Odd number of digits"));
  }
  // Characters are checked before the total length, so a short text with a bad digit reports the
  // digit. Positions count from after a removed "0x": "0xg0" reports position 0.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hex_digit(text[i]) < 0) {
      return std::unexpected("Invalid character '" + std::string(1, text[i]) + "' at position " +
                             std::to_string(i));
    }
  }
  if (text.size() != 128) {
    return std::unexpected(std::string("Invalid string length"));
  }
  records::Signature out;
  for (std::size_t i = 0; i < out.bytes.size(); ++i) {
    // The checks above rule out -1 and reading past the end; "a3" becomes 10 * 16 + 3 = 163.
    out.bytes[i] = static_cast<std::uint8_t>(hex_digit(text[2 * i]) * 16 + hex_digit(text[2 * i + 1]));
  }
  return out;
}

std::string signature_text(const records::Signature& signature) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(128);
  for (auto byte : signature.bytes) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
  return out;
}

}  // namespace store
