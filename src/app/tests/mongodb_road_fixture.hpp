#pragma once
// A machine of tables (the fake host), a recording sink and a log kept in memory; run() answers
// the exit code the road ended the process with, or nothing when it returned.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/testing/fake_host.hpp"
#include "src/app/mongodb_install.hpp"
#include "src/base/testing/recording_sink.hpp"

namespace app::mongodb::testing {

struct RoadFixture {
  host::testing::FakeHost host;
  base::testing::RecordingSink events;
  std::vector<std::string> log;
  Roads roads{host, events, [this](std::string_view line) { log.emplace_back(line); }};

  template <class Road>
  std::optional<int> run(Road road) {
    try {
      road(roads);
    } catch (const host::testing::ExitCalled& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  // The road failed the installer's way: the text logged, sent last as `mongodb`, exit code 1.
  void expect_failure(std::optional<int> exit_code, const std::string& text) const {
    EXPECT_EQ(exit_code, 1) << text;
    EXPECT_EQ(log, std::vector<std::string>{text});
    const auto sent = events.values_of("mongodb");
    EXPECT_EQ(sent, std::vector<std::string>{text});
    ASSERT_FALSE(events.events().empty());
    EXPECT_EQ(events.events().back().name, "mongodb");
  }
};

}  // namespace app::mongodb::testing
