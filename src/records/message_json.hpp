// The JSON texts of the peer protocols: gossip messages, requests and the reply trial.
//
// Encoders write compact, externally tagged JSON ({"<Tag>":<payload>}) into a buffer that
// starts with room for 128 bytes; they cannot fail. The node's handshake request is exactly
// {"Handshake":"handshake"}.
//
// Decoders take one whole payload: exactly one JSON value with only whitespace around it.
// Each accepts only its own enumeration's tags ("Outnode" on gossip, "OutNode" in requests),
// refuses a tag given as a bare string, a second key in the tagging object, and any fault inside
// the payload; a refusal returns no value. No caller passes a refusal's text on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "src/records/errors.hpp"
#include "src/records/messages.hpp"

namespace records {

std::string encode_gossip_message(const GossipMessage& message);
std::string encode_node_request(const NodeRequest& request);

// A gossip payload, as bytes: strings read from it must also be valid UTF-8.
Result<GossipMessage> decode_gossip_message(std::string_view payload);

// The gossip kind a payload names by its tag ("BlockMessage", "Transaction", ... in the order
// of GossipMessage), read from the start of its text without decoding the rest;
// kGossipKinds when it names none of them in plain text (the decoder decides what it is).
inline constexpr std::size_t kGossipKinds = 6;
inline constexpr std::size_t kBlockMessageKind = 0;
static_assert(
    std::is_same_v<std::variant_alternative_t<kBlockMessageKind, decltype(GossipMessage::value)>,
                   BlockMessage>);
std::size_t gossip_kind(std::string_view payload);
Result<NodeRequest> decode_node_request(std::string_view text);

// The reply decoders, each over the whole reply text.
Result<Handshake> decode_handshake(std::string_view text);
// `validator` null or absent gives none; a Validator's `waiting` may not be null.
Result<ValidatorRes> decode_validator_res(std::string_view text);
Result<std::string> decode_text_reply(std::string_view text);

// The reply trial: a Handshake, else a ValidatorRes, else a bare JSON string; none when all
// three refuse the text.
std::optional<PeerReply> decode_peer_reply(std::string_view text);

// For tests and relays of our own: the texts of the reply kinds.
std::string encode_handshake(const Handshake& reply);
std::string encode_validator_res(const ValidatorRes& reply);

}  // namespace records
