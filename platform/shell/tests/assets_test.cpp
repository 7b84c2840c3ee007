/*
 * Checks asset lookup, decompression and the serving rules against a small table built in memory.
 * The entries are compressed at run time with the Brotli encoder, and two are deliberately
 * unreadable to exercise the fallbacks. Most tests share one fixture that is built on first use
 * and only read afterwards; the last one builds its own table without a start page.
 */
#include "platform/shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> brotli(std::string_view bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  // The encoder takes the buffer's capacity in size and writes the compressed length back, to
  // which the buffer is then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

std::string text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
// The explicit length is needed because the text starts with a null byte; without it the string
// would be empty before "icons" is added.
const std::string kIcon = std::string("\0\0\1\0", 4) + "icons";

// A small table in the form the generator writes: sorted by path.
struct Fixture {
  // Owns the bytes. The entries are views into this vector and the table is a view of the entries,
  // so neither vector may change once the table is set.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> stored;
  std::vector<shell::AssetEntry> entries;
  shell::AssetTable table;

  explicit Fixture(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files)
      : stored(std::move(files)) {
    for (const auto& [path, data] : stored) entries.push_back({path, data});
    // Set only after the loop, since push_back can move the entries to new memory.
    table = shell::AssetTable(entries);
  }
};

Fixture& site() {
  // The files must be listed in bytewise order, because lookup searches by halves and nothing here
  // sorts them. "/broken.html" comes before "/broken/index.html" since '.' is 0x2E and '/' is
  // 0x2F.
  static Fixture fixture({
      {"/404.html", brotli("<!DOCTYPE html>not found")},
      {"/broken.html", {1, 2, 3, 4, 5}},
      {"/broken/index.html", brotli("<html>broken folder")},
      {"/data.bin", brotli("plain bytes")},
      {"/docs/index.html", brotli("<html>docs")},
      {"/favicon.ico", brotli(kIcon)},
      {"/images/Logo.png", brotli(kPng)},
      {"/index.html", brotli("<!DOCTYPE html>splash \xff end")},
      {"/pre_start.txt", brotli("route payload")},
      {"/starter.html", brotli("<!DOCTYPE html>starter")},
      {"/static/app.js", brotli("console.log(1)")},
      {"/static/site.css", brotli("body{}")},
      {"/trailing.bin",
       [] {
         auto data = brotli("x");
         data.push_back(0);
         return data;
       }()},
  });
  return fixture;
}

TEST(AssetTable, LooksUpByExactPathAndDecompresses) {
  const auto& table = site().table;
  EXPECT_EQ(text(*table.lookup("/static/app.js")), "console.log(1)");
  EXPECT_FALSE(table.lookup("static/app.js"));
  // A prefix of a stored path: the search lands on "/static/app.js", and the equality check has to
  // turn it down.
  EXPECT_FALSE(table.lookup("/static/app.j"));
  EXPECT_FALSE(table.lookup("/broken.html")) << "data that is no Brotli stream counts as absent";
  EXPECT_FALSE(table.lookup("/trailing.bin")) << "bytes after the stream make it unreadable";
}

TEST(AssetTable, DecompressesAcrossManyReadSteps) {
  std::string large;
  for (int i = 0; i < 100000; ++i) large += std::to_string(i * 7919 % 10007);
  const auto stored = brotli(large);
  // Guards the test itself: the compressed data must exceed one 4096-byte step, or the refilling
  // of input would go untested.
  ASSERT_GT(stored.size(), 4096u);
  EXPECT_EQ(text(*shell::decompress(stored)), large);
  // With the last byte missing, the decoder still asks for input when none is left, which must
  // give nothing rather than a partial result.
  EXPECT_FALSE(shell::decompress(std::span(stored).first(stored.size() - 1)));
}

struct ServeCase {
  std::string path;
  std::string body_starts;
  std::string content_type;
};

TEST(ServeAsset, FollowsTheFallbacksAndTypeRules) {
  // "/st%61rter" decodes through 6 * 16 + 1 = 97, the letter 'a'. "/settings" has no entry under
  // any of its own candidates and so ends at "/index.html". For "/broken", the ".html" candidate
  // exists but does not decompress, so the folder's page is served.
  const std::vector<ServeCase> cases = {
      {"", "<!DOCTYPE html>splash", "text/html"},
      {"/", "<!DOCTYPE html>splash", "text/html"},
      {"/starter", "<!DOCTYPE html>starter", "text/html"},
      {"/starter/", "<!DOCTYPE html>starter", "text/html"},
      {"/st%61rter", "<!DOCTYPE html>starter", "text/html"},
      {"/docs", "<html>docs", "text/html"},
      {"/settings", "<!DOCTYPE html>splash", "text/html"},
      {"/404.html", "<!DOCTYPE html>not found", "text/html"},
      {"/pre_start.txt", "route payload", "text/plain"},
      {"/pre%5Fstart.txt", "route payload", "text/plain"},
      {"/static/app.js", "console.log(1)", "text/javascript"},
      {"/static\\site.css", "body{}", "text/css"},
      {"/images/Logo.png", kPng, "image/png"},
      {"/favicon.ico", kIcon, "image/vnd.microsoft.icon"},
      // An absent vector image falls back to the splash document, typed by the path asked for.
      {"/images/grid.svg", "<!DOCTYPE html>splash", "image/svg+xml"},
      // Sniffing wins over the extension; unknown kinds take the extension, else text/html.
      {"/images/Logo.png/", kPng, "image/png"},
      {"/data.bin", "plain bytes", "text/html"},
      // Stored data that does not decompress: the next fallback is tried.
      {"/broken", "<html>broken folder", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto served = shell::serve_asset(site().table, c.path);
    ASSERT_TRUE(served) << served.error();
    EXPECT_TRUE(text(served->body).starts_with(c.body_starts)) << text(served->body);
    EXPECT_EQ(served->content_type, c.content_type);
  }
}

TEST(ServeAsset, DocumentsAreSentAsValidUtf8) {
  const auto served = shell::serve_asset(site().table, "/index.html");
  ASSERT_TRUE(served);
  // The stored byte FF cannot begin a UTF-8 sequence, so that single byte becomes the three bytes
  // of U+FFFD and the text around it is kept.
  EXPECT_EQ(text(served->body), "<!DOCTYPE html>splash \xEF\xBF\xBD end");
}

TEST(ServeAsset, FailsOnlyWithoutAStartPage) {
  const std::vector<std::uint8_t> data = brotli("a");
  const std::vector<shell::AssetEntry> entries = {{"/a.txt", data}};
  const shell::AssetTable table(entries);
  EXPECT_TRUE(shell::serve_asset(table, "/a.txt"));
  const auto missing = shell::serve_asset(table, "/b%20c");
  ASSERT_FALSE(missing);
  // The message quotes the path as it was requested, with "%20" still encoded, and not the decoded
  // key.
  EXPECT_EQ(missing.error(), "asset not found: /b%20c");
}

}  // namespace
