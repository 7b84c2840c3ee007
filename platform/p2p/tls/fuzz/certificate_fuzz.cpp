// Peer certificates and their libp2p extension come from the network before any trust exists.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/p2p/tls/certificate.hpp"
#include "platform/p2p/tls/signed_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  (void)p2p::tls::decode_signed_key(input);
  (void)p2p::tls::verify_certificate_der(input, std::nullopt);
  return 0;
}
