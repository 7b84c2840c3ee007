/*
 * Turns a requested address path into the bytes and content type to send back. serve_asset cleans
 * the path into a key and tries a short list of candidates against the table; a lookup finds its
 * entry by binary search and decompresses it from Brotli. Pages stored under ".html" are then
 * repaired to valid UTF-8, and the type comes from the leading bytes or, failing that, from the
 * extension. No result is kept between calls, so a repeated request decompresses again.
 */
#include "platform/shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace shell {
namespace {

constexpr std::size_t kStep = 4096;

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is copied as it stands, so malformed input does not fail.
// "%5F" gives 5 * 16 + 15 = 95, an underscore. The result may hold arbitrary bytes, which is why
// serve_asset passes it through valid_utf8.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int high = hex_value(in[i + 1]);
      const int low = hex_value(in[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// Replaces every byte sequence that is not UTF-8 with U+FFFD.
std::string valid_utf8(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      minimum = 0x10000;
    }
    bool ok = length > 0 && i + length <= in.size();
    // The shift leaves just the payload bits of the lead byte: 0x7F >> 2 is 0x1F for two bytes,
    // 0x7F >> 3 is 0x0F for three. Length 0 marks an invalid lead, and ok is already false then.
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(in[i + k]);
      ok = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. The last test
    // rejects surrogates such as ED A0 80, which decodes to 0xD800.
    ok = ok && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (ok) {
      out.append(in.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      // Only one byte is skipped, so a valid character right after a broken lead byte survives.
      ++i;
    }
  }
  return out;
}

std::optional<std::string_view> sniffed_type(std::span<const std::uint8_t> data) {
  const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
  if (starts({0x00, 0x00, 0x01, 0x00})) return "image/vnd.microsoft.icon";
  std::string_view text(reinterpret_cast<const char*>(data.data()),
                        std::min<std::size_t>(data.size(), 64));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' ||
                           text.front() == '\t'))
    text.remove_prefix(1);
  std::string head(text.substr(0, 14));
  std::transform(head.begin(), head.end(), head.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "js") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "txt") return "text/plain";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "svg") return "image/svg+xml";
  return "text/html";
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::uint8_t chunk[kStep];
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = 0;
  std::size_t consumed = 0;
  for (;;) {
    // Input is refilled only once the decoder has used up the last slice; until then next_in and
    // available_in carry the position from one call to the next.
    if (available_in == 0 && consumed < stored.size()) {
      available_in = std::min(kStep, stored.size() - consumed);
      next_in = stored.data() + consumed;
      consumed += available_in;
    }
    std::uint8_t* next_out = chunk;
    std::size_t available_out = kStep;
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream make the entry unreadable as well.
      return available_in == 0 && consumed == stored.size() ? std::optional(std::move(out))
                                                            : std::nullopt;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // The decoder wants more although every stored byte was handed over, so the stream is cut
    // short. Without this exit the loop would not end.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && consumed == stored.size() &&
        available_in == 0)
      return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  // Relies on the entries being sorted bytewise. The search gives the first path not below the
  // key, so equality still has to be checked.
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  if (it == entries_.end() || it->path != key) return std::nullopt;
  return decompress(it->data);
}

std::expected<ServedAsset, std::string> serve_asset(const AssetTable& table,
                                                    std::string_view path) {
  std::string_view trimmed = path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string decoded = valid_utf8(percent_decode(trimmed));
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  std::string key = "/";
  for (const char c : decoded) key.push_back(c == '\\' ? '/' : c);

  std::string found_key;
  std::optional<std::vector<std::uint8_t>> data;
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    // An absent entry and one that does not decompress look the same here; either moves on to the
    // next candidate.
    if ((data = table.lookup(candidate))) {
      found_key = candidate;
      break;
    }
  }
  if (!data) return std::unexpected("asset not found: " + std::string(path));

  ServedAsset served;
  if (found_key.ends_with(".html")) {
    const std::string text =
        valid_utf8(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    data->assign(text.begin(), text.end());
  }
  std::optional<std::string_view> sniffed;
  // The requested path counts here, not the found key: "/images/grid.svg" answered with the start
  // page keeps image/svg+xml instead of being sniffed as text/html.
  if (!path.ends_with(".svg")) sniffed = sniffed_type(*data);
  served.content_type = std::string(sniffed ? *sniffed : type_by_extension(path));
  served.body = std::move(*data);
  return served;
}

}  // namespace shell
