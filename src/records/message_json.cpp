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

}  // namespace records
