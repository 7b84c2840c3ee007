// Deflate64 ("enhanced deflate"), which no system library decodes: Deflate with a 64 KiB window,
// length code 285 meaning 3 plus 16 extra bits (instead of 258), and distance codes 30 and 31
// (14 extra bits each) reaching up to 65536 bytes back.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/zip/decode.hpp"

namespace zip::detail {
namespace {

constexpr std::size_t kWindowSize = 64 * 1024;
constexpr unsigned kMaxCodeLength = 15;
constexpr std::size_t kLiteralCodes = 288;  // 286 and 287 take part in the fixed code only
constexpr std::size_t kDistanceCodes = 32;
constexpr std::uint16_t kEndOfBlock = 256;

// Indexed by the length symbol minus 257. Symbol 265 is index 8: base 11 and one extra bit, so 11
// or 12. The last entry is 3 plus 16 bits, at most 65538.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, kDistanceCodes> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, kDistanceCodes> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits in the order Deflate packs them (least significant first), pulled from the input chunk
// by chunk. Past the end of the input it reads zero bits and remembers that it did: taking any
// of them marks the stream as cut short.
class BitReader {
 public:
  explicit BitReader(ChunkInput& input) : input_(input) {}

  // Makes at least `count` (at most 32) bits available to peek.
  void fill(unsigned count) {
    while (available_ < count) {
      if (position_ == chunk_.size() && !ended_) refill();
      std::uint64_t byte = 0;
      if (position_ < chunk_.size()) {
        byte = chunk_[position_++];
      } else {
        padding_ += 8;
      }
      bits_ |= byte << available_;
      available_ += 8;
    }
  }

  std::uint32_t peek(unsigned count) const {
    return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
  }

  // Drops `count` bits that fill has made available.
  void drop(unsigned count) {
    // Bits above available_ - padding_ are not real input. With 3 real bits left, fill(15) adds
    // two zero bytes, so available_ is 19 and padding_ 16: dropping 3 is fine, dropping 4 is an
    // error. value_or keeps an earlier failure, so a read error is not replaced.
    if (count > available_ - padding_) failure_ = failure_.value_or(EntryError::kCorruptData);
    bits_ >>= count;
    available_ -= count;
    padding_ = std::min(padding_, available_);
  }

  std::uint32_t take(unsigned count) {
    fill(count);
    std::uint32_t value = peek(count);
    drop(count);
    return value;
  }

  // Skips to the next byte boundary of the input.
  void align() { drop(available_ % 8); }

  const std::optional<EntryError>& failure() const { return failure_; }

 private:
  void refill() {
    auto chunk = input_.next();
    if (!chunk) {
      // A failed read also ends the input, so next() is not called again and zero bits follow; the
      // kept error tells the callers to stop.
      failure_ = failure_.value_or(chunk.error());
      ended_ = true;
    } else if (chunk->empty()) {
      ended_ = true;
    } else {
      chunk_ = *chunk;
      position_ = 0;
    }
  }

  ChunkInput& input_;
  std::span<const std::uint8_t> chunk_;
  std::size_t position_ = 0;
  std::uint64_t bits_ = 0;
  unsigned available_ = 0;
  unsigned padding_ = 0;  // zero bits at the top of bits_ that lie past the end of the input
  bool ended_ = false;
  std::optional<EntryError> failure_;
};

// A canonical Huffman code: codes up to kFastBits long resolve in one table look-up, longer ones
// by walking the code lengths.
class Huffman {
 public:
  static constexpr unsigned kFastBits = 10;

  // False when the lengths over-subscribe the code space. An incomplete code is accepted; its
  // missing codes fail when they are met.
  bool build(std::span<const std::uint8_t> lengths) {
    counts_.fill(0);
    for (auto length : lengths) ++counts_[length];
    counts_[0] = 0;
    // left counts the codes of the current length still free: it doubles with each bit and loses
    // the codes used. Three codes of length 1 give 2 - 3 = -1, which is refused.
    int left = 1;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      left = left * 2 - counts_[length];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxCodeLength + 2> offsets{};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts_[length]);
    }
    // Sorts the symbols by code length and, within one length, by value, the order in which
    // canonical codes are given out. Length 0 marks a symbol without a code.
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) {
        symbols_[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
      }
    }
    fast_.fill(0);
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (unsigned length = 1; length <= kFastBits; ++length) {
      for (unsigned i = 0; i < counts_[length]; ++i, ++code, ++index) {
        // Huffman codes arrive highest bit first while peek puts the first bit lowest, so the
        // table is indexed by the reversed code.
        std::uint32_t reversed = reverse(code, length);
        // The length sits in the low four bits and is at least 1, so an entry is not 0 and 0 can
        // mean that no short code matches.
        auto entry = static_cast<std::uint16_t>(std::uint32_t{symbols_[index]} << 4 | length);
        // Every index whose low bits are the code gets the entry, whatever bits follow it. Code 01
        // of length 2 reverses to 2 and fills 2, 6, 10 and so on, 256 slots in all.
        for (std::uint32_t fill = reversed; fill < fast_.size(); fill += 1u << length) {
          fast_[fill] = entry;
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or nothing for a code the table does not define.
  std::optional<std::uint16_t> decode(BitReader& bits) const {
    bits.fill(kMaxCodeLength);
    std::uint16_t entry = fast_[bits.peek(kFastBits)];
    if (entry != 0) {
      bits.drop(entry & 0xF);
      return static_cast<std::uint16_t>(entry >> 4);
    }
    std::uint32_t peeked = bits.peek(kMaxCodeLength);
    int code = 0;
    int first = 0;
    int index = 0;
    // first is the first code of the current length and index the place of its symbol. With
    // lengths 1, 2, 2 the bits 1, 1 miss at length 1 (1 - 0 is not below 1); at length 2 code is
    // 3, first is 2 and index is 1, so the result is symbols_[2].
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      code |= static_cast<int>((peeked >> (length - 1)) & 1);
      int count = counts_[length];
      if (code - first < count) {
        bits.drop(length);
        return symbols_[static_cast<std::size_t>(index + code - first)];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return std::nullopt;
  }

 private:
  static std::uint32_t reverse(std::uint32_t code, unsigned length) {
    std::uint32_t out = 0;
    for (unsigned i = 0; i < length; ++i) out |= ((code >> i) & 1) << (length - 1 - i);
    return out;
  }

  std::array<std::uint16_t, kMaxCodeLength + 1> counts_{};
  std::array<std::uint16_t, kLiteralCodes> symbols_{};
  std::array<std::uint16_t, 1u << kFastBits> fast_{};
};

// The last 64 KiB of output; each time it fills it goes to the output whole.
class Window {
 public:
  explicit Window(const ChunkOutput& output) : bytes_(kWindowSize), output_(output) {}

  void put(std::uint8_t byte) {
    bytes_[position_++] = byte;
    ++total_;
    // After a full window goes out, position_ returns to 0 but the bytes stay, so later copies can
    // still reach back into them.
    if (position_ == kWindowSize) flush();
  }

  // False when the distance reaches before the start of the data.
  bool copy(std::uint32_t distance, std::uint32_t length) {
    if (distance > total_) return false;
    // Adding kWindowSize keeps the unsigned difference from wrapping: position 10 and distance 20
    // give 65526. Distance 65536 gives position_ itself, the oldest byte, which is read before put
    // overwrites it.
    std::size_t from = (position_ + kWindowSize - distance) % kWindowSize;
    // Goes byte by byte, because the source may overlap what is being written: distance 1 with
    // length 5 repeats the last byte five times.
    for (std::uint32_t i = 0; i < length; ++i) {
      put(bytes_[from]);
      from = (from + 1) % kWindowSize;
    }
    return true;
  }

  void flush() {
    // After a failure the output is not called again, but position_ is still reset so that put
    // stays inside the buffer.
    if (position_ > 0 && !failure_) {
      if (auto written = output_(std::span(bytes_.data(), position_)); !written) {
        failure_ = written.error();
      }
    }
    position_ = 0;
  }

  const std::optional<EntryError>& failure() const { return failure_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::uint64_t total_ = 0;
  const ChunkOutput& output_;
  std::optional<EntryError> failure_;
};

struct Codes {
  Huffman literals;
  Huffman distances;
};

const Codes& fixed_codes() {
  // Built on first use and then shared, read only, by later calls.
  static const Codes codes = [] {
    Codes fixed;
    std::array<std::uint8_t, kLiteralCodes> literal{};
    for (std::size_t i = 0; i < kLiteralCodes; ++i) {
      literal[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    }
    std::array<std::uint8_t, kDistanceCodes> distance{};
    distance.fill(5);
    fixed.literals.build(literal);
    fixed.distances.build(distance);
    return fixed;
  }();
  return codes;
}

class Inflater {
 public:
  Inflater(ChunkInput& input, const ChunkOutput& output) : bits_(input), window_(output) {}

  std::expected<void, EntryError> run() {
    bool last = false;
    while (!last) {
      last = bits_.take(1) == 1;
      std::uint32_t type = bits_.take(2);
      bool ok = false;
      if (type == 0) {
        ok = stored_block();
      } else if (type == 1) {
        ok = compressed_block(fixed_codes());
      } else if (type == 2) {
        ok = dynamic_block();
      }
      // The stored failure is looked at before ok, because a block function may return false, or
      // even true, after a read or output error, and that error is the one to report. Type 3
      // leaves ok false and ends as corrupt data.
      if (auto failed = failure()) return std::unexpected(*failed);
      if (!ok) return std::unexpected(EntryError::kCorruptData);
    }
    window_.flush();
    if (auto failed = failure()) return std::unexpected(*failed);
    return {};
  }

 private:
  std::optional<EntryError> failure() const {
    return window_.failure() ? window_.failure() : bits_.failure();
  }

  bool stored_block() {
    bits_.align();
    std::uint32_t length = bits_.take(16);
    std::uint32_t complement = bits_.take(16);
    if ((length ^ 0xFFFF) != complement) return false;
    // Without the failure check a stream cut short would be filled up with zero bytes to the full
    // length.
    for (std::uint32_t i = 0; i < length && !failure(); ++i) {
      window_.put(static_cast<std::uint8_t>(bits_.take(8)));
    }
    return true;
  }

  bool dynamic_block() {
    std::size_t literal_count = bits_.take(5) + 257;
    std::size_t distance_count = bits_.take(5) + 1;
    std::size_t length_count = bits_.take(4) + 4;
    // Five bits can give 257 to 288, but the last symbol with a length is 285, so 286 codes are
    // the most allowed.
    if (literal_count > 286) return false;

    std::array<std::uint8_t, 19> code_lengths{};
    for (std::size_t i = 0; i < length_count; ++i) {
      code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits_.take(3));
    }
    Huffman length_code;
    if (!length_code.build(code_lengths)) return false;

    std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
    std::size_t total = literal_count + distance_count;
    // Both sets of lengths form one run, so a repeat may start among the literals and end among
    // the distances; at most 286 + 32 = 318 places are used.
    for (std::size_t i = 0; i < total;) {
      auto symbol = length_code.decode(bits_);
      if (!symbol || failure()) return false;
      if (*symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(*symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      std::size_t times = 0;
      // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to
      // 138.
      if (*symbol == 16) {
        if (i == 0) return false;
        repeated = lengths[i - 1];
        times = 3 + bits_.take(2);
      } else if (*symbol == 17) {
        times = 3 + bits_.take(3);
      } else {
        times = 11 + bits_.take(7);
      }
      if (i + times > total) return false;
      for (; times > 0; --times) lengths[i++] = repeated;
    }
    if (lengths[kEndOfBlock] == 0) return false;

    Codes codes;
    std::span<const std::uint8_t> all(lengths);
    if (!codes.literals.build(all.first(literal_count)) ||
        !codes.distances.build(all.subspan(literal_count, distance_count))) {
      return false;
    }
    return compressed_block(codes);
  }

  bool compressed_block(const Codes& codes) {
    for (;;) {
      auto symbol = codes.literals.decode(bits_);
      // Padding bits may decode to valid symbols, so without the failure check a cut stream could
      // keep this loop running forever.
      if (!symbol || failure()) return false;
      if (*symbol < 256) {
        window_.put(static_cast<std::uint8_t>(*symbol));
        continue;
      }
      if (*symbol == kEndOfBlock) return true;
      std::size_t length_index = *symbol - 257u;
      // Symbols 286 and 287, which the fixed code can yield, give index 29 and 30 and have no
      // length.
      if (length_index >= kLengthBase.size()) return false;
      std::uint32_t length = kLengthBase[length_index] + bits_.take(kLengthExtra[length_index]);

      auto distance_symbol = codes.distances.decode(bits_);
      if (!distance_symbol || failure()) return false;
      std::uint32_t distance =
          kDistanceBase[*distance_symbol] + bits_.take(kDistanceExtra[*distance_symbol]);
      if (failure() || !window_.copy(distance, length)) return false;
    }
  }

  BitReader bits_;
  Window window_;
};

}  // namespace

std::expected<void, EntryError> inflate64(ChunkInput& input, const ChunkOutput& output) {
  return Inflater(input, output).run();
}

}  // namespace zip::detail
