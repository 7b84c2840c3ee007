// Feeds arbitrary bytes to the envelope decoder; whatever decodes must encode to bytes that
// decode to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/p2p/request_response/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using p2p::request_response::EnvelopeKind;
  for (const EnvelopeKind kind : {EnvelopeKind::kRequest, EnvelopeKind::kResponse}) {
    auto json = p2p::request_response::decode_envelope(kind, std::span(data, size));
    if (json) {
      auto again = p2p::request_response::decode_envelope(
          kind, p2p::request_response::encode_envelope(kind, *json));
      if (!again || *again != *json) {
        std::abort();
      }
    }
  }
  return 0;
}
