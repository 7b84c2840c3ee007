// Compressed bytes handed to a decoder in chunks of a chosen, cycling set of sizes, so suites
// and fuzz targets can put chunk boundaries anywhere in a stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/zip/decode.hpp"

namespace zip::testing {

class ChunkedInput final : public detail::ChunkInput {
 public:
  // `sizes` must not be empty nor hold 0.
  ChunkedInput(std::span<const std::uint8_t> bytes, std::vector<std::size_t> sizes)
      : bytes_(bytes), sizes_(std::move(sizes)) {}

  std::expected<std::span<const std::uint8_t>, EntryError> next() override {
    std::size_t size = std::min(sizes_[turn_++ % sizes_.size()], bytes_.size());
    auto chunk = bytes_.first(size);
    bytes_ = bytes_.subspan(size);
    return chunk;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<std::size_t> sizes_;
  std::size_t turn_ = 0;
};

}  // namespace zip::testing
