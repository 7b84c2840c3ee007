// Arbitrary bytes as a stored document on the raw road, as a Block and as a Transaction. Where
// the decoded road reads the same bytes too, both must give the same record: the roads differ
// only in what they refuse.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/raw_readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto block = store::read_block_bytes(bytes);
  const auto transaction = store::read_transaction_bytes(bytes);
  if (block || transaction) {
    auto decoded = store::decode_document(bytes);
    if (decoded && block) {
      const auto other = store::read_block_document(*decoded);
      if (other && !(*other == *block)) __builtin_trap();
    }
    if (decoded && transaction) {
      const auto other = store::read_transaction_document(std::move(*decoded));
      if (other && !(*other == *transaction)) __builtin_trap();
    }
  }
  return 0;
}
