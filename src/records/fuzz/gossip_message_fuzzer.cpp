/*
 * Feeds the fuzzer's bytes to the gossip message reader and checks that a message it accepts
 * survives being written and read again.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/records/fuzz/round_trip.hpp"
#include "src/records/message_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  records::fuzz::check_round_trip<records::GossipMessage>(input, records::decode_gossip_message,
                                                          records::encode_gossip_message);
  return 0;
}
