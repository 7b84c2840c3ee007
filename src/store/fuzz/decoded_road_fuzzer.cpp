// Arbitrary bytes decoded as a stored document and read by every reader of the decoded road.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = store::decode_document(std::span<const std::uint8_t>(data, size));
  if (!decoded) {
    return 0;
  }
  (void)store::read_block_document(*decoded);
  (void)store::read_transaction_document(*decoded);
  (void)store::read_relay_document(*decoded);
  (void)store::read_validator_document(*decoded);
  (void)store::read_person_document(std::move(*decoded));
  return 0;
}
