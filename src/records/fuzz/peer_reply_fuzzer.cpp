// The reply trial and each of its decoders on their own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/records/fuzz/round_trip.hpp"
#include "src/records/json_writer.hpp"
#include "src/records/message_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)records::decode_peer_reply(input);
  // Each reader gets the whole input anew, so a text refused here still reaches the checks below.
  records::fuzz::check_round_trip<records::Handshake>(input, records::decode_handshake,
                                                      records::encode_handshake);
  records::fuzz::check_round_trip<records::ValidatorRes>(input, records::decode_validator_res,
                                                         records::encode_validator_res);
  // A text reply is a plain string, so its writing half is made here: the lambda writes the text
  // into a fresh string as a JSON string, which decode_text_reply must read back as the same text.
  records::fuzz::check_round_trip<std::string>(input, records::decode_text_reply,
                                               [](const std::string& text) {
                                                 std::string out;
                                                 records::write_json_string(out, text);
                                                 return out;
                                               });
  return 0;
}
