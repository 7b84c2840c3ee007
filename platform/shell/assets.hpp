#pragma once
// The embedded files a window is served from: each stored as one Brotli stream under its path,
// decompressed again on every request; and the serve rule that maps a requested address path
// to one of them with its content type.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetEntry {
  std::string_view path;               // "/index.html", "/images/Logo.png"
  std::span<const std::uint8_t> data;  // the whole file as one Brotli stream
};

// Constant data borrowed from the program image; entries sorted by path (bytewise), as the
// generator writes them.
class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The decompressed bytes of the entry stored under exactly `key`; nothing when there is no
  // such entry or its data does not decompress.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// Sent with every served asset: the page may load scripts, styles, images and fonts and make
// requests only from the embedded scheme, and nothing else at all (no frames, plugins, forms or
// base address). Scripts only from files: the built pages carry no inline script. Inline styles
// stay allowed, because the prerendered pages carry their animations' start states as style
// attributes.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src app:; style-src app: 'unsafe-inline'; img-src app:; "
    "font-src app:; connect-src app:; manifest-src app:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

struct ServedAsset {
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// Answers the path of a requested address (without query and fragment): one trailing "/" is
// dropped, the path is percent-decoded, the empty path means "index.html", and the key is
// looked up as it is, then with ".html", then with "/index.html", and at last "/index.html" is
// served. Fails with "asset not found: " + path only when even "/index.html" is absent. The
// content type comes from the data's first bytes when they name a known kind (not for ".svg"),
// otherwise from the extension of the requested path.
std::expected<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view path);

// Brotli-decompresses one stored stream; nothing when it is not a complete valid stream.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored);

}  // namespace shell
