// Every compression method read back from archives made by real tools (zip, Python's zipfile,
// 7-Zip) and by the suite's own writer, which covers the methods those tools do not write.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/zip/archive.hpp"
#include "platform/zip/decode.hpp"
#include "platform/zip/testing/chunked_input.hpp"
#include "platform/zip/testing/read_back.hpp"
#include "platform/zip/testing/scratch_dir.hpp"
#include "platform/zip/testing/zip_writer.hpp"

namespace zip {
namespace {

using testing::Bytes;
using testing::EntrySpec;

// Reads the single entry of the archive file at `path`, checking its recorded method.
Bytes only_entry(const std::filesystem::path& path, Method method) {
  auto source = FileSource::open(path);
  EXPECT_TRUE(source.has_value()) << path;
  auto archive = Archive::read(std::make_unique<FileSource>(std::move(*source)));
  EXPECT_TRUE(archive.has_value()) << path;
  EXPECT_EQ(archive->size(), 1u);
  EXPECT_EQ(archive->entry(0).method, testing::number(method)) << path;
  auto back = testing::read_entry(*archive, 0);
  EXPECT_TRUE(back.has_value()) << describe(back.error());
  return back ? back->data : Bytes{};
}

TEST(Methods, OwnWriterRoundTripsEveryEncodableMethodAndSize) {
  constexpr std::array kMethods = {Method::kStored, Method::kDeflate, Method::kBzip2,
                                   Method::kLzma,   Method::kZstd,    Method::kZstdLegacy,
                                   Method::kXz};
  // Empty, tiny, and several output chunks long.
  constexpr std::array<std::size_t, 3> kSizes = {0, 1, 300'000};
  for (bool zip64 : {false, true}) {
    for (Method method : kMethods) {
      for (std::size_t size : kSizes) {
        SCOPED_TRACE(testing::number(method));
        SCOPED_TRACE(size);
        Bytes data = testing::sample_data(size);
        std::array specs = {testing::with_method(method, "dump/x.bson", data)};
        Bytes bytes = testing::make_zip(specs, {.zip64 = zip64});
        auto archive = testing::open_bytes(bytes);
        ASSERT_TRUE(archive.has_value());
        EXPECT_EQ(archive->entry(0).uncompressed_size, size);
        auto back = testing::read_entry(*archive, 0);
        ASSERT_TRUE(back.has_value()) << describe(back.error());
        EXPECT_EQ(back->data, data);
        EXPECT_LE(back->largest_chunk, 64u * 1024);
      }
    }
  }
}

// Chunk boundaries inside an entry's compressed data must not matter: zstd data made of several
// frames, and an xz file of two concatenated streams.
TEST(Methods, MultiFrameZstdAndConcatenatedXzRead) {
  Bytes first = testing::sample_data(70'000, 1);
  Bytes second = testing::sample_data(90'000, 2);
  Bytes whole = first;
  whole.insert(whole.end(), second.begin(), second.end());
  for (Method method : {Method::kZstd, Method::kXz}) {
    Bytes compressed = testing::compress(method, first);
    Bytes more = testing::compress(method, second);
    compressed.insert(compressed.end(), more.begin(), more.end());
    std::array specs = {EntrySpec{.name = "x.bson",
                                  .method = testing::number(method),
                                  .data = whole,
                                  .compressed = compressed}};
    Bytes bytes = testing::make_zip(specs);
    auto archive = testing::open_bytes(bytes);
    ASSERT_TRUE(archive.has_value());
    auto back = testing::read_entry(*archive, 0);
    ASSERT_TRUE(back.has_value()) << describe(back.error());
    EXPECT_EQ(back->data, whole);
  }
}

std::string far_repeats() {
  std::uint32_t x = 12345;
  std::string letters;
  for (int i = 0; i < 33'000; ++i) {
    x = x * 1103515245u + 12345u;
    letters += "acgt"[(x >> 16) & 3];
  }
  return letters + letters + letters.substr(0, 5000);
}

// Decoders fed a few bytes at a time: every chunk boundary of the stream falls somewhere new,
// headers (LZMA's) and Huffman codes (Deflate64's) included.
TEST(Methods, TinyInputChunksDecodeTheSame) {
  Bytes data = testing::sample_data(150'000, 5);
  std::vector<EntrySpec> specs;
  for (Method method : {Method::kStored, Method::kDeflate, Method::kBzip2, Method::kLzma,
                        Method::kZstd, Method::kXz}) {
    specs.push_back(testing::with_method(method, "x", data));
  }
  Bytes far = testing::bytes_of(far_repeats());
  Bytes fixture = testing::read_file(std::filesystem::path(ZIP_FIXTURES) / "deflate64.zip");
  auto archive = testing::open_bytes(fixture);
  ASSERT_TRUE(archive.has_value());
  const Entry& stored = archive->entry(0);
  // The fixture's one entry starts after its local header: 30 bytes, the name, the extra field.
  std::size_t start = 30u + (fixture[26] | fixture[27] << 8) + (fixture[28] | fixture[29] << 8);
  std::span<const std::uint8_t> stream(fixture.data() + start, stored.compressed_size);
  specs.push_back(EntrySpec{.name = "far",
                            .method = testing::number(Method::kDeflate64),
                            .data = far,
                            .compressed = Bytes(stream.begin(), stream.end())});

  for (const EntrySpec& spec : specs) {
    SCOPED_TRACE(spec.method);
    Entry entry;
    entry.method = spec.method;
    entry.flags = spec.flags;
    entry.uncompressed_size = spec.data.size();
    testing::ChunkedInput input(*spec.compressed, {1, 2, 3, 5, 7, 11});
    Bytes out;
    auto decoded = detail::decode(entry, input, [&](std::span<const std::uint8_t> chunk) {
      out.insert(out.end(), chunk.begin(), chunk.end());
      return std::expected<void, EntryError>{};
    });
    ASSERT_TRUE(decoded.has_value()) << describe(decoded.error());
    EXPECT_EQ(out, spec.data);
  }
}

class ToolArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = testing::sample_data(250'000, 7);
    testing::write_file(dir_ / "x.bson", data_);
  }
  testing::ScratchDir dir_;
  Bytes data_;
};

TEST_F(ToolArchives, InfoZipStoredDeflateAndBzip2) {
  struct Case {
    const char* options;
    Method method;
  };
  for (const Case& c : {Case{"-0", Method::kStored}, Case{"-9", Method::kDeflate},
                        Case{"-Z bzip2", Method::kBzip2}}) {
    SCOPED_TRACE(c.options);
    std::filesystem::remove(dir_ / "a.zip");
    ASSERT_EQ(testing::run_in(dir_.path(), std::string("zip -q ") + c.options + " a.zip x.bson"),
              0);
    EXPECT_EQ(only_entry(dir_ / "a.zip", c.method), data_);
  }
}

TEST_F(ToolArchives, PythonZipfileStoredDeflateBzip2AndLzma) {
  struct Case {
    const char* constant;
    Method method;
  };
  for (const Case& c : {Case{"ZIP_STORED", Method::kStored}, Case{"ZIP_DEFLATED", Method::kDeflate},
                        Case{"ZIP_BZIP2", Method::kBzip2}, Case{"ZIP_LZMA", Method::kLzma}}) {
    SCOPED_TRACE(c.constant);
    std::string script = "import zipfile\nwith zipfile.ZipFile('p.zip', 'w', zipfile." +
                         std::string(c.constant) + ") as z: z.write('x.bson')\n";
    ASSERT_EQ(testing::run_in(dir_.path(), "python3 -c " + testing::shell_quote(script)), 0);
    EXPECT_EQ(only_entry(dir_ / "p.zip", c.method), data_);
  }
}

// 7-Zip writes LZMA without an end marker, so the directory's size ends the stream, and
// Deflate64 with its long distances.
TEST_F(ToolArchives, SevenZipLzmaAndDeflate64) {
  struct Case {
    const char* method_option;
    Method method;
  };
  for (const Case& c : {Case{"LZMA", Method::kLzma}, Case{"Deflate64", Method::kDeflate64}}) {
    SCOPED_TRACE(c.method_option);
    std::filesystem::remove(dir_ / "s.zip");
    ASSERT_EQ(testing::run_in(dir_.path(), std::string("7zz a -bd -tzip -mm=") + c.method_option +
                                               " s.zip x.bson >/dev/null"),
              0);
    EXPECT_EQ(only_entry(dir_ / "s.zip", c.method), data_);
  }
}

TEST(Deflate64, FixtureWithDistancesBeyond32KiB) {
  EXPECT_EQ(only_entry(std::filesystem::path(ZIP_FIXTURES) / "deflate64.zip", Method::kDeflate64),
            testing::bytes_of(far_repeats()));
}

// Writes a Deflate64 stream of one fixed-code block by hand, to reach the forms no encoder at
// hand emits: length code 285 with its 16 extra bits, code 284 reaching 258, distance code 31
// up to the full 64 KiB window.
class FixedBlockWriter {
 public:
  FixedBlockWriter() {
    bits(1, 1);  // last block
    bits(1, 2);  // fixed codes
  }

  void literal(std::uint8_t byte) {
    if (byte < 144) {
      code(0x30 + byte, 8);
    } else {
      code(0x190 + byte - 144u, 9);
    }
    expected_.push_back(byte);
  }

  // `symbol` 257..285 with its extra bits, then distance `distance_code` with its extra bits.
  void match(unsigned symbol, unsigned length_extra, unsigned length_extra_bits,
             unsigned distance_code, unsigned distance_extra, unsigned distance_extra_bits,
             std::size_t length, std::size_t distance) {
    symbol_code(symbol);
    bits(length_extra, length_extra_bits);
    code(distance_code, 5);
    bits(distance_extra, distance_extra_bits);
    for (std::size_t i = 0; i < length; ++i) {
      expected_.push_back(expected_[expected_.size() - distance]);
    }
  }

  Bytes finish() {
    symbol_code(256);
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(pending_));
    return out_;
  }
  const Bytes& expected() const { return expected_; }

 private:
  void symbol_code(unsigned symbol) {
    if (symbol < 280) {
      code(symbol - 256, 7);
    } else {
      code(0xC0 + symbol - 280, 8);
    }
  }
  // Huffman codes go most significant bit first.
  void code(unsigned value, unsigned length) {
    for (unsigned i = length; i-- > 0;) bits((value >> i) & 1, 1);
  }
  void bits(unsigned value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      pending_ |= ((value >> i) & 1u) << count_;
      if (++count_ == 8) {
        out_.push_back(static_cast<std::uint8_t>(pending_));
        pending_ = 0;
        count_ = 0;
      }
    }
  }

  Bytes out_;
  Bytes expected_;
  unsigned pending_ = 0;
  unsigned count_ = 0;
};

std::expected<Bytes, EntryError> inflate64_entry(const Bytes& stream, const Bytes& expected) {
  std::array specs = {EntrySpec{.name = "d64",
                                .method = testing::number(Method::kDeflate64),
                                .data = expected,
                                .compressed = stream}};
  Bytes bytes = testing::make_zip(specs);
  auto archive = testing::open_bytes(bytes);
  if (!archive) return std::unexpected(EntryError::kBadLocalHeader);
  auto back = testing::read_entry(*archive, 0);
  if (!back) return std::unexpected(back.error());
  return back->data;
}

TEST(Deflate64, LongLengthsAndFullWindowDistances) {
  FixedBlockWriter writer;
  std::uint32_t x = 99;
  for (int i = 0; i < 40'000; ++i) {
    x = x * 1103515245u + 12345u;
    writer.literal(static_cast<std::uint8_t>(x >> 16));
  }
  // Length 3 + 60000 from 40000 back: code 285, then distance code 30 (32769 + 7231).
  writer.match(285, 60'000, 16, 30, 7231, 14, 60'003, 40'000);
  // Length 258 as code 284 (227 + 31), from the far end of the window: code 31 (49153 + 16383).
  writer.match(284, 31, 5, 31, 16383, 14, 258, 65'536);
  Bytes stream = writer.finish();
  auto decoded = inflate64_entry(stream, writer.expected());
  ASSERT_TRUE(decoded.has_value()) << describe(decoded.error());
  EXPECT_EQ(decoded->size(), 100'261u);
  EXPECT_EQ(*decoded, writer.expected());
}

TEST(Deflate64, DamagedStreamsAreCorrupt) {
  // A distance reaching before the first byte.
  FixedBlockWriter too_far;
  too_far.literal('a');
  Bytes expected = too_far.expected();
  too_far.match(257, 0, 0, 1, 0, 0, 0, 0);  // distance 2 after one byte
  auto decoded = inflate64_entry(too_far.finish(), expected);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), EntryError::kCorruptData);

  // A stream cut before its end-of-block code.
  FixedBlockWriter cut;
  for (char c : std::string("abcdefgh")) cut.literal(static_cast<std::uint8_t>(c));
  Bytes stream = cut.finish();
  stream.resize(stream.size() - 2);
  decoded = inflate64_entry(stream, cut.expected());
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), EntryError::kCorruptData);

  // Block type 3 does not exist.
  decoded = inflate64_entry(Bytes{0x07}, {});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), EntryError::kCorruptData);
}

}  // namespace
}  // namespace zip
