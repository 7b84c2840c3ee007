// Bytes from the database or a dump file: from_bytes must refuse or accept without fault, and an
// accepted document must survive a copy and its JSON form.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/mongo/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = mongo::Document::from_bytes(std::span(data, size));
  if (document) {
    const mongo::Document copy = *document;
    static_cast<void>(copy.to_json());
    if (copy.bytes().size() != size) {
      __builtin_trap();
    }
  }
  return 0;
}
