// The serve rule over the real embedded web interface.
#include "src/app/web_assets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/shell/assets.hpp"

namespace {

std::string text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A missing key fails the calling test but returns an empty text, so the test goes on to its other
// checks without reading an empty result.
std::string document(const std::string& key) {
  const auto data = marrowvale_web_assets().lookup(key);
  EXPECT_TRUE(data) << key;
  return data ? text(*data) : "";
}

TEST(WebAssets, HoldEveryRouteDocumentAndPayloadAndTheirFiles) {
  const auto& table = marrowvale_web_assets();
  for (const char* key :
       {"/index.html", "/pre_start.html", "/key_check.html", "/generate_keys.html", "/starter.html",
        "/404.html", "/index.txt", "/pre_start.txt", "/key_check.txt", "/generate_keys.txt",
        "/starter.txt", "/images/Logo.png", "/favicon.ico"})
    EXPECT_TRUE(table.lookup(key)) << key;
  // Every script and style sheet a document names is in the table.
  for (const auto& entry : table.entries()) {
    if (!entry.path.ends_with(".html")) continue;
    const std::string html = document(std::string(entry.path));
    // Each round starts one character after the last hit, so the loop moves on and ends when no
    // further hit is found.
    for (std::size_t at = 0; (at = html.find("/static/", at)) != std::string::npos; ++at) {
      // A name runs up to the next double quote, so this relies on quoted attributes. Without a
      // closing quote the rest of the document is taken, and the lookup then fails.
      const auto end = html.find('"', at);
      EXPECT_TRUE(table.lookup(html.substr(at, end - at)))
          << entry.path << " names " << html.substr(at, end - at);
    }
  }
}

TEST(WebAssets, ServeRuleOverTheEmbeddedTable) {
  struct Case {
    std::string path;
    std::string document;  // the key whose bytes are served
    std::string content_type;
  };
  // The cases cover the root and the empty path, a route without its extension, a trailing slash,
  // and an escaped character (%5F is the underscore). A path without an entry, such as /settings,
  // gets the index document. For /images/grid.svg the body is that document too, yet the content
  // type still follows the extension asked for.
  const std::vector<Case> cases = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/starter", "/starter.html", "text/html"},
      {"/key_check/", "/key_check.html", "text/html"},
      {"/pre%5Fstart", "/pre_start.html", "text/html"},
      {"/pre_start.txt", "/pre_start.txt", "text/plain"},
      {"/settings", "/index.html", "text/html"},
      {"/404.html", "/404.html", "text/html"},
      {"/images/grid.svg", "/index.html", "image/svg+xml"},
      {"/images/Logo.png", "/images/Logo.png", "image/png"},
      {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto served = shell::serve_asset(marrowvale_web_assets(), c.path);
    // Stops the test here on a failure, since the lines below read the served value.
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(text(served->body), document(c.document));
    EXPECT_EQ(served->content_type, c.content_type);
  }
}

TEST(WebAssets, ScriptsAndStylesAreTypedByExtension) {
  int scripts = 0, styles = 0;
  for (const auto& entry : marrowvale_web_assets().entries()) {
    const auto served = shell::serve_asset(marrowvale_web_assets(), entry.path);
    ASSERT_TRUE(served);
    if (entry.path.ends_with(".js")) {
      ++scripts;
      EXPECT_EQ(served->content_type, "text/javascript") << entry.path;
    } else if (entry.path.ends_with(".css")) {
      ++styles;
      EXPECT_EQ(served->content_type, "text/css") << entry.path;
    }
  }
  // Without these counts the test would pass on a table with no scripts or style sheets, because
  // the checks in the loop would not run.
  EXPECT_GT(scripts, 0);
  EXPECT_EQ(styles, 1);
}

TEST(WebAssets, DocumentsCarryTheirFirstFrames) {
  EXPECT_NE(document("/index.html").find("Marrowvale Logo"), std::string::npos);
  EXPECT_NE(document("/index.html").find("rel=\"preload\" href=\"/images/Logo.png\""),
            std::string::npos);
  EXPECT_NE(document("/404.html").find("This page could not be found."), std::string::npos);
  EXPECT_NE(document("/404.html").find("<title>404: This page could not be found.</title>"),
            std::string::npos);
  EXPECT_EQ(document("/404.html").find("favicon.ico"), std::string::npos);
  // Searches the whole text, so even a visible sentence containing these four letters would fail,
  // not only a link.
  EXPECT_EQ(document("/index.html").find("http"), std::string::npos)
      << "nothing but its own assets";
}

// The window's Content-Security-Policy allows scripts only from files: a document that came to
// carry an inline script or a script address would stop working in the window.
TEST(WebAssets, DocumentsCarryNoInlineScript) {
  for (const auto& entry : marrowvale_web_assets().entries()) {
    if (!entry.path.ends_with(".html")) continue;
    SCOPED_TRACE(std::string(entry.path));
    const std::string html = document(std::string(entry.path));
    int scripts = 0;
    // A closing tag has a slash after its bracket and is not matched, so each script element is
    // counted once.
    for (std::size_t at = 0; (at = html.find("<script", at)) != std::string::npos; ++at) {
      // Holds the opening tag up to, but without, its closing bracket.
      const std::string tag = html.substr(at, html.find('>', at) - at);
      EXPECT_NE(tag.find(" src=\"/static/"), std::string::npos) << tag;
      // The nine characters right after the opening tag must be the closing tag, which proves the
      // element has no content of its own.
      EXPECT_EQ(html.compare(html.find('>', at) + 1, 9, "</script>"), 0) << tag;
      ++scripts;
    }
    // Exactly one script element per document: a document with none fails as well as one with two.
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
  }
}

}  // namespace
