// The readers of the web service's and the balance service's replies. Their records are never
// written by the node, so the target checks that reading is total: no crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/records/service_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)records::decode_balance(input);
  (void)records::decode_tx_res(input);
  (void)records::decode_make_zip_res(input);
  (void)records::decode_addresses(input);
  return 0;
}
