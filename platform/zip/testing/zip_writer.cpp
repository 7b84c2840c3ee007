/*
 * Turns descriptions of entries into the bytes of a whole archive. with_method runs the data
 * through compress, which picks an encoder, and keeps the result in the spec. make_zip then writes
 * local headers and payloads to one buffer while it gathers directory records in a second, which
 * it appends once the entries are written. Sizes, checksum and flags are taken from the spec
 * without checking that they agree, so a spec altered after compression gives an archive damaged
 * in just that place. Encoders that fail throw.
 */
#include "platform/zip/testing/zip_writer.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace zip::testing {
namespace {

// Only the low 16 bits are written, low byte first: 0x1234 becomes 34 12. put32 and put64 build on
// this order by writing their low half first.
void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void put64(Bytes& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}
void put(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void put(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// In a 32-bit header field this value sends the reader to the ZIP64 data for the real one.
constexpr std::uint32_t kOverflow32 = 0xFFFFFFFF;

Bytes deflate_raw(std::span<const std::uint8_t> data) {
  z_stream s{};
  // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
  // the form a zip entry holds.
  if (deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // With deflateBound's room a single Z_FINISH call can complete the stream, so there is no loop
  // and a result other than Z_STREAM_END is an error.
  Bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  int ret = ::deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

Bytes bzip2(std::span<const std::uint8_t> data) {
  // One percent over the input plus 600 bytes is the room libbz2 asks for to be sure that its
  // output fits.
  Bytes out(data.size() + data.size() / 100 + 600);
  // In and out: the buffer's capacity before the call, the compressed length after it.
  auto length = static_cast<unsigned>(out.size());
  // libbz2 refuses a null source even for no bytes.
  char nothing = 0;
  char* source =
      data.empty() ? &nothing : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
  int ret = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length, source,
                                     static_cast<unsigned>(data.size()), 9, 0, 0);
  if (ret != BZ_OK) throw std::runtime_error("bzip2");
  out.resize(length);
  return out;
}

Bytes zstd(std::span<const std::uint8_t> data) {
  Bytes out(ZSTD_compressBound(data.size()));
  std::size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(length)) throw std::runtime_error("zstd");
  out.resize(length);
  return out;
}

// Takes an encoder already set up and ends it on success and failure alike, so the caller must not
// use it again. Output that outgrows the buffer leaves the stream unfinished, which throws too.
Bytes run_lzma_encoder(lzma_stream& s, std::span<const std::uint8_t> data) {
  Bytes out(data.size() + data.size() / 2 + 1024);
  s.next_in = data.data();
  s.avail_in = data.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret ret = lzma_code(&s, LZMA_FINISH);
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma encoder");
  return out;
}

Bytes xz(std::span<const std::uint8_t> data) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&s, 6, LZMA_CHECK_CRC64) != LZMA_OK) throw std::runtime_error("xz");
  return run_lzma_encoder(s, data);
}

// The .lzma encoder's output (5 property bytes, 8 size bytes, the stream with its end marker)
// turned into zip's form: version 9.20, the properties size, the properties, the stream.
Bytes lzma_zip(std::span<const std::uint8_t> data) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &options) != LZMA_OK) throw std::runtime_error("lzma");
  Bytes alone = run_lzma_encoder(s, data);
  // Four header bytes come in and the eight size bytes go: 100 bytes from the encoder become 96,
  // made of 4 header bytes, 5 property bytes and the 87 that follow offset 13.
  Bytes out(4 + alone.size() - 8);
  constexpr std::array<std::uint8_t, 4> kZipHeader = {9, 20, 5, 0};
  auto at = std::copy(kZipHeader.begin(), kZipHeader.end(), out.begin());
  at = std::copy_n(alone.begin(), 5, at);
  std::copy(alone.begin() + 13, alone.end(), at);
  return out;
}

}  // namespace

std::uint16_t number(Method method) {
  return static_cast<std::uint16_t>(method);
}

Bytes compress(Method method, std::span<const std::uint8_t> data) {
  switch (method) {
    case Method::kStored:
      return {data.begin(), data.end()};
    case Method::kDeflate:
      return deflate_raw(data);
    case Method::kBzip2:
      return bzip2(data);
    case Method::kLzma:
      return lzma_zip(data);
    case Method::kZstd:
    case Method::kZstdLegacy:
      return zstd(data);
    case Method::kXz:
      return xz(data);
    // Leaves the switch for the throw below, as a value outside the enumeration would.
    case Method::kDeflate64:
      break;
  }
  throw std::invalid_argument("no encoder for this method");
}

EntrySpec with_method(Method method, std::string name, Bytes data) {
  EntrySpec spec{.name = std::move(name), .method = number(method), .data = std::move(data)};
  // Reads spec.data because the parameter has been moved from.
  spec.compressed = compress(method, spec.data);
  if (method == Method::kLzma) spec.flags |= 0x0002;
  return spec;
}

Bytes make_zip(std::span<const EntrySpec> entries, const ArchiveOptions& options) {
  Bytes archive;
  Bytes directory;
  std::vector<std::uint64_t> offsets;
  for (const EntrySpec& spec : entries) {
    // Without `compressed` the data goes in as it is, whatever method the spec names.
    Bytes payload = spec.compressed ? *spec.compressed : spec.data;
    std::uint32_t crc = spec.crc32.value_or(static_cast<std::uint32_t>(
        crc32_z(crc32(0, nullptr, 0), spec.data.data(), spec.data.size())));
    // A sharing entry takes the offset of an earlier one. at() throws if the index is not that of
    // an earlier entry.
    std::uint64_t offset = spec.same_data_as ? offsets.at(*spec.same_data_as) : archive.size();
    // Sharing entries are recorded as well, which keeps indexes here equal to indexes in
    // `entries`.
    offsets.push_back(offset);
    std::uint32_t compressed32 =
        options.zip64 ? kOverflow32 : static_cast<std::uint32_t>(payload.size());
    std::uint32_t size32 =
        options.zip64 ? kOverflow32 : static_cast<std::uint32_t>(spec.data.size());
    // The format version a reader must support: 4.5 for ZIP64, else 2.0.
    std::uint16_t needed = options.zip64 ? 45 : 20;

    // The fields local and central headers share, from "version needed" to the extra length;
    // the ZIP64 extra field carries the offset in the central header only.
    auto put_shared = [&](Bytes& out, bool with_offset) {
      Bytes extra;
      if (options.zip64) {
        put16(extra, 0x0001);
        // The length of the values that follow, eight bytes each: three with the offset, two
        // without. The format fixes their order, with the uncompressed size first.
        put16(extra, with_offset ? 24 : 16);
        put64(extra, spec.data.size());
        put64(extra, payload.size());
        if (with_offset) put64(extra, offset);
      }
      put16(out, needed);
      put16(out, spec.flags);
      put16(out, spec.method);
      // The low half is the time, 0. The high half is the date, 0x0021: year 0 counted from 1980,
      // month 1 shifted left by 5, day 1.
      put32(out, 0x00210000);  // 1980-01-01 00:00
      put32(out, crc);
      put32(out, compressed32);
      put32(out, size32);
      put16(out, static_cast<std::uint32_t>(spec.name.size()));
      put16(out, static_cast<std::uint32_t>(extra.size()));
      // Handed back instead of written, because the name comes before the extra field, and in the
      // directory other fields come before both.
      return extra;
    };
    if (!spec.same_data_as) {
      put32(archive, 0x04034b50);
      Bytes local_extra = put_shared(archive, false);
      put(archive, spec.name);
      put(archive, local_extra);
      put(archive, payload);
    }

    put32(directory, 0x02014b50);
    // The high byte is the host system, which tells a reader how to take the external attributes;
    // the low byte is format version 6.3.
    put16(directory, static_cast<std::uint32_t>(spec.host_system << 8 | 63));
    Bytes central_extra = put_shared(directory, true);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, spec.external_attributes);
    put32(directory, options.zip64 ? kOverflow32 : static_cast<std::uint32_t>(offset));
    put(directory, spec.name);
    put(directory, central_extra);
  }

  // Taken before the directory is appended, as archive.size() moves on with each write.
  std::uint64_t directory_offset = archive.size();
  put(archive, directory);
  if (options.zip64) {
    std::uint64_t record_offset = archive.size();
    put32(archive, 0x06064b50);
    // The size of the rest of the record, without the signature and this field: 2 + 2 + 4 + 4 + 4
    // * 8 = 44.
    put64(archive, 44);
    put16(archive, 45);
    put16(archive, 45);
    put32(archive, 0);
    put32(archive, 0);
    put64(archive, entries.size());
    put64(archive, entries.size());
    put64(archive, directory.size());
    put64(archive, directory_offset);
    // The locator, 20 bytes right before the end record, through which a reader finds the ZIP64
    // record.
    put32(archive, 0x07064b50);
    put32(archive, 0);
    put64(archive, record_offset);
    put32(archive, 1);
  }
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  // With ZIP64 the count, size and offset here are filled with ones, so that the reader takes them
  // from the ZIP64 record.
  std::uint32_t count16 = options.zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size());
  put16(archive, count16);
  put16(archive, count16);
  put32(archive, options.zip64 ? kOverflow32 : static_cast<std::uint32_t>(directory.size()));
  put32(archive, options.zip64 ? kOverflow32 : static_cast<std::uint32_t>(directory_offset));
  put16(archive, static_cast<std::uint32_t>(options.comment.size()));
  put(archive, options.comment);
  return archive;
}

Bytes bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The same size and seed give the same bytes on every platform: the standard fixes std::mt19937's
// sequence, and % keeps that property where the library's distributions may differ.
Bytes sample_data(std::size_t size, std::uint32_t seed) {
  static constexpr std::string_view kWords[] = {
      "block",     "hash",  "previous", "validator", "transaction", "amount",   "fee",
      "signature", "relay", "date",     "number",    "merkle",      "coinbase", "peer"};
  std::mt19937 random(seed);
  Bytes out;
  // The last round starts below `size` and adds at most 18 bytes (an 11-letter word, a colon, 5
  // digits, a separator), so 32 spare bytes avoid a reallocation.
  out.reserve(size + 32);
  while (out.size() < size) {
    put(out, kWords[random() % std::size(kWords)]);
    out.push_back(':');
    std::string digits = std::to_string(random() % 100000);
    put(out, digits);
    out.push_back(random() % 8 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed through the write, so this check covers both.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace zip::testing
