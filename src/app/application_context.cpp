/*
 * Builds the start-up record from compile-time constants and from settings loaded when the builder
 * runs. The version text goes through a strict parser, so a malformed constant throws before any
 * context is returned. The window icon is drawn by the compiler, pixel by pixel, and needs no
 * image file.
 */
#include "src/app/application_context.hpp"

#include <charconv>
#include <stdexcept>

#include "src/app/command_permissions.hpp"
#include "src/app/web_assets.hpp"
#include "src/base/settings.hpp"

namespace app {
namespace {

constexpr const char* kProductName = "Marrowvale";
// Must stay three plain numbers with no suffix or leading zeros, or building the context throws.
constexpr const char* kVersion = "0.32.2";
constexpr const char* kIdentifier = "com.marrowvale.app";
constexpr int kIconSize = 32;

// A filled disc with a bright ring, on a transparent background.
constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> make_icon() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Doubling the coordinates puts pixel centres on odd integers, symmetric about zero: x = 0
      // gives -31 and x = 31 gives 31. On that scale the 16-pixel radius is 32, hence r2 = 1024.
      const int dx = 2 * x + 1 - kIconSize;
      const int dy = 2 * y + 1 - kIconSize;
      const int d2 = dx * dx + dy * dy;  // in quarter pixels squared
      const int r2 = kIconSize * kIconSize;
      std::array<std::uint8_t, 4> rgba{0, 0, 0, 0};
      if (d2 <= r2) {
        // Integer percentages of r2 avoid floating point. The outermost test comes first: d2 above
        // 686 is the dark rim, 564 to 686 the bright ring, and the rest the disc.
        if (d2 * 100 > r2 * 67)
          rgba = {4, 120, 87, 255};
        else if (d2 * 100 > r2 * 55)
          rgba = {16, 185, 129, 255};
        else
          rgba = {15, 23, 42, 255};
      }
      for (int c = 0; c < 4; ++c)
        pixels[static_cast<std::size_t>((y * kIconSize + x) * 4 + c)] =
            rgba[static_cast<std::size_t>(c)];
    }
  }
  return pixels;
}

constexpr std::array<std::uint8_t, kIconSize* kIconSize* 4> kIconPixels = make_icon();

unsigned parse_part(std::string_view part) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars stops quietly at the first character it can't use, so "2rc" is caught only by the
  // end check. A lone "0" passes, "02" does not, and a number too large for unsigned sets the
  // error.
  if (part.empty() || error != std::errc() || end != part.data() + part.size() ||
      (part.size() > 1 && part.front() == '0'))
    throw std::invalid_argument("called `Result::unwrap()` on an `Err` value: invalid version " +
                                std::string(part));
  return value;
}

}  // namespace

Version parse_version(const std::string& text) {
  const auto first = text.find('.');
  // Passing npos along lets the one check below cover both a missing first dot and a missing
  // second.
  const auto second = first == std::string::npos ? first : text.find('.', first + 1);
  if (second == std::string::npos)
    throw std::invalid_argument("called `Result::unwrap()` on an `Err` value: invalid version " +
                                text);
  const std::string_view all(text);
  // For "0.32.2" the dots are at 1 and 4, giving "0", "32" and "2". A third dot stays in the last
  // part, which parse_part then rejects.
  return {parse_part(all.substr(0, first)), parse_part(all.substr(first + 1, second - first - 1)),
          parse_part(all.substr(second + 1))};
}

ApplicationContext build_application_context() {
  ApplicationContext context;
  Configuration& config = context.config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;

  WindowConfig main;
  main.label = kMainWindow;
  main.url = "index.html";
  main.title = kProductName;
  main.width = 800;
  main.height = 600;
  main.resizable = false;
  main.maximizable = false;
  config.windows.push_back(std::move(main));

  config.dev_url = "http://localhost:3000";
  config.frontend_dist = "../out";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  // The manifest's host and the key are settings, so that a devnet serves its own releases.
  const base::Settings settings = base::load_settings().value_or(base::Settings{});
  // Filled by position, so the values must follow the member order of UpdaterSettings.
  config.updater = {{base::update_manifest_url(settings)},
                    settings.updater_pubkey,
                    "passive",
                    settings.update_max_package_bytes};

  context.assets = &marrowvale_web_assets();

  context.package.name = kProductName;
  context.package.version = parse_version(kVersion);
  context.package.authors = "The Marrowvale developers";
  context.package.description = "A Blockchain Network for Decentralized and Secure Transactions";
  context.package.crate_name = kProductName;

  context.permissions = build_permission_authority();
  context.default_window_icon = {kIconPixels, kIconSize};
  return context;
}

}  // namespace app
