#pragma once

// The request-response wire protocol: its name and the CBOR envelope of every message.
//
// A request is the CBOR map {"req": <text>} and a reply {"res": <text>}, the text being compact
// JSON. The decoder is strict: exactly one map of one entry with definite lengths, the expected
// key, a text value holding valid UTF-8, and nothing after it. The JSON inside is not read here.
//
// Pure functions; thread-safe.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/p2p/request_response/errors.hpp"

namespace p2p::request_response {

inline constexpr std::string_view kProtocol = "/vx/17.0";

using Bytes = std::vector<std::uint8_t>;

enum class EnvelopeKind { kRequest, kResponse };

// The key of the envelope's single entry: "req" or "res".
std::string_view envelope_key(EnvelopeKind kind);

// The envelope holding `json`, with every length in its shortest form.
Bytes encode_envelope(EnvelopeKind kind, std::string_view json);

// The text inside an envelope of `kind`. Errors: kMalformed with one of the envelope texts.
std::expected<std::string, Error> decode_envelope(EnvelopeKind kind,
                                                  std::span<const std::uint8_t> bytes);

}  // namespace p2p::request_response
