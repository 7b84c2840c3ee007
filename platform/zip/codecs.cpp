// The decoders over the system's compression libraries: zlib (raw Deflate), libbz2, libzstd and
// liblzma (XZ, and zip's LZMA form through the .lzma decoder). All of them run through one pump
// that feeds input chunks and hands every filled output buffer on.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/zip/archive.hpp"
#include "platform/zip/decode.hpp"
#include "platform/zip/little_endian.hpp"

namespace zip::detail {
namespace {

// The outcome of one decoder call: input bytes used, output bytes written, and whether the stream
// is over. Both counts refer to the spans passed to that call.
struct Step {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool finished = false;
};

// Drives `step(input, output buffer, input ended)` until it reports the end of its stream.
template <typename StepFn>
std::expected<void, EntryError> pump(ChunkInput& input, const ChunkOutput& output, StepFn&& step) {
  // One buffer serves the whole stream and is overwritten by each step, so the output must use or
  // copy the bytes before it returns.
  std::vector<std::uint8_t> buffer(kChunkSize);
  std::span<const std::uint8_t> pending;
  bool input_ended = false;
  for (;;) {
    // A new chunk is fetched only once the old one is used up, because next() ends the validity of
    // the chunk before it. A step that filled the buffer is therefore called again with the rest
    // of the same chunk.
    if (pending.empty() && !input_ended) {
      auto chunk = input.next();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) {
        input_ended = true;
      } else {
        pending = *chunk;
      }
    }
    std::expected<Step, EntryError> result = step(pending, std::span(buffer), input_ended);
    if (!result) return std::unexpected(result.error());
    pending = pending.subspan(result->consumed);
    // Output goes on before finished is looked at, since the step that meets the end may also have
    // produced the last bytes. Empty spans are not passed on.
    if (result->produced > 0) {
      auto written = output(std::span(buffer.data(), result->produced));
      if (!written) return written;
    }
    if (result->finished) return {};
    bool progressed = result->consumed > 0 || result->produced > 0;
    // With input left or none to come, a decoder that moves no byte is stuck: the stream is
    // damaged or ends before its end marker.
    if (!progressed && (input_ended || !pending.empty())) {
      return std::unexpected(EntryError::kCorruptData);
    }
  }
}

template <typename Size>
Size narrow(std::size_t n) {
  // Casts without a range check, so n must fit Size. The output buffer of 65536 bytes does; a
  // ChunkInput must hand out chunks that do too, or the consumed count computed from avail_in
  // would be wrong.
  return static_cast<Size>(n);
}

// ---- Deflate (zlib, raw stream) ----

struct ZlibStream {
  z_stream stream{};
  bool ready = false;
  // Negative window bits select a raw stream without zlib header or checksum, with a window of up
  // to 32 KiB. ready records whether there is a state for the destructor to end.
  ZlibStream() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
  // zlib's internal state points back at this z_stream, so a copy could neither decode nor be
  // ended properly.
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;
  ~ZlibStream() {
    if (ready) inflateEnd(&stream);
  }
};

// ---- bzip2 ----

struct Bzip2Stream {
  bz_stream stream{};
  bool ready = false;
  Bzip2Stream() { ready = BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK; }
  Bzip2Stream(const Bzip2Stream&) = delete;
  Bzip2Stream& operator=(const Bzip2Stream&) = delete;
  ~Bzip2Stream() {
    if (ready) BZ2_bzDecompressEnd(&stream);
  }
};

// ---- Zstandard ----

struct ZstdFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The largest window a frame may ask for, within the reader's memory limit.
constexpr int kZstdWindowLogMax = 29;
// 2^29 is 512 MiB; raising the exponent past the memory limit stops the build here.
static_assert((1ull << kZstdWindowLogMax) <= kDecoderMemoryLimit);

// ---- liblzma ----

struct LzmaStream {
  lzma_stream stream = LZMA_STREAM_INIT;
  LzmaStream() = default;
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;
  // lzma_end accepts a stream that was only set to LZMA_STREAM_INIT, so no ready flag is needed
  // for a decoder that failed to start.
  ~LzmaStream() { lzma_end(&stream); }
};

EntryError lzma_failure(lzma_ret ret) {
  return ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_MEM_ERROR ? EntryError::kResourceLimit
                                                             : EntryError::kCorruptData;
}

std::expected<void, EntryError> run_lzma(LzmaStream& lzma, ChunkInput& input,
                                         const ChunkOutput& output) {
  lzma_stream& s = lzma.stream;
  return pump(input, output,
              [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                  bool ended) -> std::expected<Step, EntryError> {
                s.next_in = in.data();
                s.avail_in = in.size();
                s.next_out = out.data();
                s.avail_out = out.size();
                // LZMA_FINISH tells the library that no more input follows. A decoder opened with
                // LZMA_CONCATENATED reports LZMA_STREAM_END only under this action, as another
                // stream could follow until then.
                lzma_ret ret = lzma_code(&s, ended ? LZMA_FINISH : LZMA_RUN);
                Step step{.consumed = in.size() - s.avail_in,
                          .produced = out.size() - s.avail_out,
                          .finished = ret == LZMA_STREAM_END};
                // LZMA_BUF_ERROR means only that no progress was possible; it is passed on as a
                // step without movement, and pump then decides that the stream is stuck.
                if (ret != LZMA_OK && ret != LZMA_STREAM_END && ret != LZMA_BUF_ERROR) {
                  return std::unexpected(lzma_failure(ret));
                }
                return step;
              });
}

// Collects the first `count` bytes of `input` into `header`; returns what is left of the chunk
// that held the last of them.
std::expected<std::span<const std::uint8_t>, EntryError> take(ChunkInput& input,
                                                              std::span<const std::uint8_t>& held,
                                                              std::size_t count,
                                                              std::vector<std::uint8_t>& header) {
  // count is the total size header shall reach, not an addition to it, so a second call carries on
  // where the first stopped. With chunks of 3 and 100 bytes, a call for 4 takes 3 and 1 and leaves
  // 99 held; a call for 9 then takes 5 and leaves 94.
  while (header.size() < count) {
    if (held.empty()) {
      auto chunk = input.next();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) return std::unexpected(EntryError::kCorruptData);
      held = *chunk;
    }
    std::size_t n = std::min(count - header.size(), held.size());
    header.insert(header.end(), held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
    held = held.subspan(n);
  }
  return held;
}

// Hands out `first`, then `second`, then the chunks of `rest`.
class PrefixedInput final : public ChunkInput {
 public:
  PrefixedInput(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                ChunkInput& rest)
      : parts_{first, second}, rest_(rest) {}

  std::expected<std::span<const std::uint8_t>, EntryError> next() override {
    while (next_part_ < parts_.size()) {
      auto part = parts_[next_part_++];
      // An empty part is skipped because an empty chunk would tell pump that the input has ended;
      // the second part is empty when the LZMA properties end exactly at a chunk boundary.
      if (!part.empty()) return part;
    }
    return rest_.next();
  }

 private:
  std::array<std::span<const std::uint8_t>, 2> parts_;
  std::size_t next_part_ = 0;
  ChunkInput& rest_;
};

}  // namespace

std::expected<void, EntryError> inflate(ChunkInput& input, const ChunkOutput& output) {
  ZlibStream zlib;
  if (!zlib.ready) return std::unexpected(EntryError::kResourceLimit);
  z_stream& s = zlib.stream;
  return pump(input, output,
              [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                  bool) -> std::expected<Step, EntryError> {
                s.next_in = const_cast<Bytef*>(in.data());
                s.avail_in = narrow<uInt>(in.size());
                s.next_out = out.data();
                s.avail_out = narrow<uInt>(out.size());
                // The global qualifier picks zlib's function; the plain name would find the
                // function being defined here.
                int ret = ::inflate(&s, Z_NO_FLUSH);
                if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
                  return std::unexpected(ret == Z_MEM_ERROR ? EntryError::kResourceLimit
                                                            : EntryError::kCorruptData);
                }
                return Step{.consumed = in.size() - s.avail_in,
                            .produced = out.size() - s.avail_out,
                            .finished = ret == Z_STREAM_END};
              });
}

std::expected<void, EntryError> unbzip2(ChunkInput& input, const ChunkOutput& output) {
  Bzip2Stream bzip2;
  if (!bzip2.ready) return std::unexpected(EntryError::kResourceLimit);
  bz_stream& s = bzip2.stream;
  return pump(input, output,
              [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                  bool) -> std::expected<Step, EntryError> {
                // libbz2 takes non-const pointers but does not write through next_in.
                s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
                s.avail_in = narrow<unsigned>(in.size());
                s.next_out = reinterpret_cast<char*>(out.data());
                s.avail_out = narrow<unsigned>(out.size());
                int ret = BZ2_bzDecompress(&s);
                // BZ_OK also covers a call that could do nothing, so a stream cut short shows up
                // as a step without movement and pump rejects it.
                if (ret != BZ_OK && ret != BZ_STREAM_END) {
                  return std::unexpected(ret == BZ_MEM_ERROR ? EntryError::kResourceLimit
                                                             : EntryError::kCorruptData);
                }
                return Step{.consumed = in.size() - s.avail_in,
                            .produced = out.size() - s.avail_out,
                            .finished = ret == BZ_STREAM_END};
              });
}

std::expected<void, EntryError> unzstd(ChunkInput& input, const ChunkOutput& output) {
  std::unique_ptr<ZSTD_DCtx, ZstdFree> context(ZSTD_createDCtx());
  if (!context ||
      ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kZstdWindowLogMax))) {
    return std::unexpected(EntryError::kResourceLimit);
  }
  // An entry may hold several frames one after the other; the data ends cleanly only where a
  // frame is complete and no input is left.
  bool frame_complete = false;
  return pump(
      input, output,
      [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
          bool ended) -> std::expected<Step, EntryError> {
        // finished being false without any movement makes pump report corrupt data, so a cut frame
        // and an entry without a single byte both fail here.
        if (in.empty() && ended) return Step{.finished = frame_complete};
        ZSTD_inBuffer source{in.data(), in.size(), 0};
        ZSTD_outBuffer target{out.data(), out.size(), 0};
        std::size_t ret = ZSTD_decompressStream(context.get(), &target, &source);
        if (ZSTD_isError(ret)) {
          return std::unexpected(ZSTD_getErrorCode(ret) == ZSTD_error_frameParameter_windowTooLarge
                                     ? EntryError::kResourceLimit
                                     : EntryError::kCorruptData);
        }
        // Zero means a frame is fully decoded and its output handed over; the next call then
        // starts another frame, and a nonzero result from it clears the flag again.
        frame_complete = ret == 0;
        // finished stays false even after a complete frame, so that pump goes on to fetch input
        // and a following frame is decoded too.
        return Step{.consumed = source.pos, .produced = target.pos};
      });
}

std::expected<void, EntryError> unxz(ChunkInput& input, const ChunkOutput& output) {
  LzmaStream lzma;
  lzma_ret ret = lzma_stream_decoder(&lzma.stream, kDecoderMemoryLimit, LZMA_CONCATENATED);
  if (ret != LZMA_OK) return std::unexpected(lzma_failure(ret));
  return run_lzma(lzma, input, output);
}

std::expected<void, EntryError> unlzma(std::uint64_t size, bool has_end_marker, ChunkInput& input,
                                       const ChunkOutput& output) {
  constexpr std::size_t kZipHeader = 4;
  constexpr std::size_t kProperties = 5;
  std::vector<std::uint8_t> header;
  std::span<const std::uint8_t> held;
  if (auto ok = take(input, held, kZipHeader, header); !ok) return std::unexpected(ok.error());
  // The size at offset 2 is checked before the properties are read, because the header built below
  // has room for exactly five bytes of them.
  if (u16(header, 2) != kProperties) return std::unexpected(EntryError::kCorruptData);
  auto rest = take(input, held, kZipHeader + kProperties, header);
  if (!rest) return std::unexpected(rest.error());

  // The .lzma form: the properties, then the decompressed size (all bits set: ends with the
  // end marker).
  std::array<std::uint8_t, kProperties + 8> alone{};
  std::copy_n(header.begin() + kZipHeader, kProperties, alone.begin());
  std::uint64_t declared = has_end_marker ? ~std::uint64_t{0} : size;
  // The size is written least significant byte first: 1000 is 0x3E8 and becomes E8 03 followed by
  // six zero bytes.
  for (std::size_t i = 0; i < 8; ++i) {
    alone[kProperties + i] = static_cast<std::uint8_t>(declared >> (8 * i));
  }

  LzmaStream lzma;
  lzma_ret ret = lzma_alone_decoder(&lzma.stream, kDecoderMemoryLimit);
  if (ret != LZMA_OK) return std::unexpected(lzma_failure(ret));
  // alone and the chunk behind rest are only referred to, so both must stay valid until run_lzma
  // has read them. The four bytes of zip's own header are left out.
  PrefixedInput prefixed(alone, *rest, input);
  return run_lzma(lzma, prefixed, output);
}

}  // namespace zip::detail
