/*
 * Converts a SignedKey to and from DER. Encoding collects the two OCTET STRINGs in a body first,
 * because the SEQUENCE header in front of them needs the body's length. Decoding takes the outer
 * SEQUENCE, then the two elements from its content, and gives the same error for any malformed
 * input.
 */
#include "platform/p2p/tls/signed_key.hpp"

#include <cstddef>
#include <optional>

#include "platform/p2p/tls/errors.hpp"

namespace p2p::tls {
namespace {

constexpr std::uint8_t kSequenceTag = 0x30;
constexpr std::uint8_t kOctetStringTag = 0x04;

// Lengths from 0x80 up take a count byte, then the digits, most significant first: 300 is written
// as 82 01 2c.
void append_header(std::vector<std::uint8_t>& out, std::uint8_t tag, std::size_t length) {
  out.push_back(tag);
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
    return;
  }
  std::vector<std::uint8_t> digits;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    digits.insert(digits.begin(), static_cast<std::uint8_t>(rest & 0xff));
  }
  out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
  out.insert(out.end(), digits.begin(), digits.end());
}

void append_octet_string(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  append_header(out, kOctetStringTag, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads one element with the given tag from the front of `input`, leaving the rest there.
std::optional<std::span<const std::uint8_t>> take_element(std::span<const std::uint8_t>& input,
                                                          std::uint8_t tag) {
  // `input` moves on only at the end, so a failure leaves it unchanged.
  if (input.size() < 2 || input[0] != tag) {
    return std::nullopt;
  }
  std::size_t length = input[1];
  std::size_t header = 2;
  if (length >= 0x80) {
    const std::size_t count = length & 0x7f;
    // Indefinite form (count 0) is not DER; four length bytes cover every sane certificate.
    if (count == 0 || count > 4 || input.size() < 2 + count || input[2] == 0) {
      return std::nullopt;
    }
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = (length << 8) | input[2 + i];
    }
    // A length that fits the short form must use it: 81 05 is refused, 81 80 gives 128.
    if (length < 0x80) {
      return std::nullopt;
    }
    header += count;
  }
  // The subtraction cannot wrap, as `header` bytes are known to be present; header + length could
  // overflow a 32-bit size_t.
  if (input.size() - header < length) {
    return std::nullopt;
  }
  const auto content = input.subspan(header, length);
  input = input.subspan(header + length);
  return content;
}

}  // namespace

std::vector<std::uint8_t> encode_signed_key(const SignedKey& key) {
  std::vector<std::uint8_t> body;
  append_octet_string(body, key.public_key);
  append_octet_string(body, key.signature);
  std::vector<std::uint8_t> out;
  append_header(out, kSequenceTag, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Result<SignedKey> decode_signed_key(std::span<const std::uint8_t> der) {
  const auto malformed = fail(ErrorKind::kSecurity, errors::kMalformedExtension);
  auto sequence = take_element(der, kSequenceTag);
  // take_element has moved `der` past the SEQUENCE, so anything left is trailing data.
  if (!sequence || !der.empty()) {
    return malformed;
  }
  auto public_key = take_element(*sequence, kOctetStringTag);
  if (!public_key) {
    return malformed;
  }
  auto signature = take_element(*sequence, kOctetStringTag);
  if (!signature || !sequence->empty()) {
    return malformed;
  }
  // Copies the bytes, since both spans still point into the caller's buffer.
  return SignedKey{{public_key->begin(), public_key->end()},
                   {signature->begin(), signature->end()}};
}

}  // namespace p2p::tls
