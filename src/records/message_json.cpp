/*
 * Turns the peer protocols' messages to and from JSON text. The message types go through one
 * shared pair of routines for records that can carry addresses, driven by the shapes in
 * record_shapes.hpp, while a bare text reply is read without it. The reply decoders also serve as
 * the steps of the reply trial.
 */
#include "src/records/message_json.hpp"

#include "src/records/record_shapes.hpp"

namespace records {

std::string encode_gossip_message(const GossipMessage& message) {
  return write_whole_with_addresses(message);
}
std::string encode_node_request(const NodeRequest& request) {
  return write_whole_with_addresses(request);
}

Result<GossipMessage> decode_gossip_message(std::string_view payload) {
  return read_whole_with_addresses<GossipMessage>(payload);
}

Result<NodeRequest> decode_node_request(std::string_view text) {
  return read_whole_with_addresses<NodeRequest>(text);
}

Result<Handshake> decode_handshake(std::string_view text) {
  return read_whole_with_addresses<Handshake>(text);
}

Result<ValidatorRes> decode_validator_res(std::string_view text) {
  return read_whole_with_addresses<ValidatorRes>(text);
}

Result<std::string> decode_text_reply(std::string_view text) {
  return read_whole<std::string>(text);
}

// The order decides the answer. A ValidatorRes needs no more than `status`, and unknown keys are
// skipped, so a handshake object tried there first would pass as a ValidatorRes with no validator.
std::optional<PeerReply> decode_peer_reply(std::string_view text) {
  if (auto handshake = decode_handshake(text)) return PeerReply{std::move(*handshake)};
  if (auto validator = decode_validator_res(text)) return PeerReply{std::move(*validator)};
  if (auto reply = decode_text_reply(text)) return PeerReply{std::move(*reply)};
  return std::nullopt;
}

std::string encode_handshake(const Handshake& reply) {
  return write_whole_with_addresses(reply);
}
std::string encode_validator_res(const ValidatorRes& reply) {
  return write_whole_with_addresses(reply);
}

namespace {

constexpr bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// Looks for an opening brace, a quote, a known tag and its closing quote: ` {"Outnode":` gives 2,
// while `{"OutNode":` and an empty payload give 6. What follows the tag is not looked at.
std::size_t gossip_kind(std::string_view payload) {
  // The tags the reader knows, so that a kind the protocol gains is told apart too.
  constexpr const auto& kTags = EnumShape<GossipMessage>::kTags;
  static_assert(kTags.size() == kGossipKinds);
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < payload.size() && is_json_space(payload[at])) {
      ++at;
    }
  };
  skip_space();
  if (at >= payload.size() || payload[at] != '{') {
    return kGossipKinds;
  }
  ++at;
  skip_space();
  if (at >= payload.size() || payload[at] != '"') {
    return kGossipKinds;
  }
  // `at` is inside the payload here, so at + 1 is at most its size and substr cannot throw.
  const std::string_view rest = payload.substr(at + 1);
  for (std::size_t kind = 0; kind < kGossipKinds; ++kind) {
    const std::string_view tag = kTags[kind];
    // The closing quote must follow at once, or a longer tag that starts with a known one would
    // match it.
    if (rest.starts_with(tag) && rest.size() > tag.size() && rest[tag.size()] == '"') {
      return kind;
    }
  }
  return kGossipKinds;
}

}  // namespace records
