// The batch forms of SS58 against the one-address forms: the input, cut at newlines into texts,
// read one by one and as a batch, must give the same keys and the same first refusal; the keys
// read, written side by side, must give the texts that ss58_text gives one by one.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/crypto/ss58.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<crypto::Ss58Unchecked> batch;
  std::vector<crypto::Ss58Key> keys;
  std::expected<void, crypto::Error> first_refusal;
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view text = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    const auto single = crypto::ss58_decode(text);
    const auto unchecked = crypto::ss58_decode_unchecked(text);
    if (!unchecked) {
      if (single || single.error() != unchecked.error()) std::abort();
      continue;
    }
    const auto checked = crypto::ss58_check_all(std::span(&*unchecked, 1));
    if (single.has_value() != checked.has_value()) std::abort();
    if (single ? *single != unchecked->key() : single.error() != checked.error()) std::abort();
    if (!single && first_refusal) first_refusal = std::unexpected(single.error());
    if (single) keys.push_back(*single);
    batch.push_back(*unchecked);
  }
  const auto all = crypto::ss58_check_all(batch);
  if (all.has_value() != first_refusal.has_value()) std::abort();
  if (!all && all.error() != first_refusal.error()) std::abort();

  std::vector<const crypto::Ss58Key*> pointers;
  for (const crypto::Ss58Key& key : keys) pointers.push_back(&key);
  std::vector<crypto::Ss58Text> texts(keys.size());
  crypto::ss58_texts(pointers, texts);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (texts[i].view() != crypto::ss58_text(keys[i]).view()) std::abort();
  }
  return 0;
}
