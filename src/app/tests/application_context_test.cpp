/*
 * Pins down the values built into the application context and the one that comes from the
 * environment. Each test builds its own context and compares it with literals, so a new version,
 * title or window size has to be changed here as well. The package limit test sets a process-wide
 * variable, which it removes at the end. The last test covers the version parser by itself.
 */
#include "src/app/application_context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/shell/assets.hpp"
#include "src/app/updates_hook.hpp"
#include "src/base/settings.hpp"

namespace {

TEST(ApplicationContext, HoldsTheWindowIdentityAndPackage) {
  const auto context = app::build_application_context();
  EXPECT_EQ(context.config.product_name, "Marrowvale");
  EXPECT_EQ(context.config.version, "0.32.2");
  ASSERT_EQ(context.config.windows.size(), 1u);
  const auto& main = context.config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Marrowvale");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 800.0);
  EXPECT_EQ(main.height, 600.0);
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.maximizable);
  EXPECT_TRUE(main.minimizable);
  EXPECT_TRUE(main.closable);
  EXPECT_EQ(context.package.name, "Marrowvale");
  EXPECT_EQ(context.package.version, (app::Version{0, 32, 2}));
  EXPECT_EQ(context.package.description,
            "A Blockchain Network for Decentralized and Secure Transactions");
  ASSERT_NE(context.assets, nullptr);
  // The window's url has no leading slash but the asset lookup wants one: "index.html" is looked
  // up as "/index.html".
  EXPECT_TRUE(context.assets->lookup("/" + main.url));
}

TEST(ApplicationContext, UpdaterSettings) {
  const auto context = app::build_application_context();
  const auto& updater = context.config.updater;
  ASSERT_EQ(updater.endpoints.size(), 1u);
  EXPECT_TRUE(updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(updater.endpoints[0].ends_with("/downloads/updates.json"));
  EXPECT_EQ(updater.pubkey.size(), 152u);
  EXPECT_EQ(updater.windows_install_mode, "passive");
}

// The updater's package limit is the node's setting, so that a release larger than the limit a
// deployment chose is refused as soon as it is announced.
TEST(ApplicationContext, TheUpdatersPackageLimitIsASetting) {
  const char* variable = base::kUpdateMaxPackageVariable.data();
  // Unset and unreadable values both fall back to 512u << 20, which is 536,870,912 bytes; 4096 is
  // taken as it stands.
  for (const auto& [value, limit] : {std::pair<const char*, std::uint64_t>{nullptr, 512u << 20},
                                     {"4096", 4096},
                                     {"not a number", 512u << 20}}) {
    SCOPED_TRACE(value ? value : "unset");
    if (value) {
      ::setenv(variable, value, 1);
    } else {
      ::unsetenv(variable);
    }
    // Built anew in each round, after the variable is set, because the limit is read during the
    // build.
    const auto context = app::build_application_context();
    EXPECT_EQ(context.config.updater.max_package_bytes, limit);
    EXPECT_EQ(app::updater_config(context).max_package_bytes, limit);
  }
  ::unsetenv(variable);
}

TEST(ApplicationContext, WindowIconIsAnEmblemOnTransparency) {
  const auto context = app::build_application_context();
  const auto pixels = context.default_window_icon.rgba;
  ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
  const auto alpha = [&](int x, int y) {
    // Four bytes a pixel, row by row, alpha last: (16, 16) is byte (16 * 32 + 16) * 4 + 3 = 2115,
    // and (31, 31) is 4095, the last one.
    return pixels[static_cast<std::size_t>((y * 32 + x) * 4 + 3)];
  };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(context.default_window_icon.size, 32);
  // A second context pointing at the same address shows that both share one set of pixels.
  EXPECT_EQ(app::build_application_context().default_window_icon.rgba.data(), pixels.data())
      << "borrowed, not copied";
}

TEST(ParseVersion, AcceptsOnlyThreeNumbers) {
  EXPECT_EQ(app::parse_version("10.0.7"), (app::Version{10, 0, 7}));
  // In turn: nothing, a part too few, a part too many, an empty part, letters, a leading zero and
  // a suffix.
  for (const char* bad : {"", "1.2", "1.2.3.4", "1..3", "a.b.c", "01.2.3", "1.2.3-rc"})
    EXPECT_THROW(app::parse_version(bad), std::invalid_argument) << bad;
}

}  // namespace
