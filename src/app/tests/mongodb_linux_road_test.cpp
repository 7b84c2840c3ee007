// The Linux road against the development database: "installed" when the server answers and the
// restore tool is on the search path; the installer's failure otherwise.

#include <cstdlib>

#include "src/app/tests/mongodb_road_fixture.hpp"
#include "src/store/db.hpp"

namespace app::mongodb {
namespace {

std::string devdb_uri() {
  const char* uri = std::getenv("MARROWVALE_MONGODB_URI");
  return uri != nullptr && *uri != '\0' ? uri : "mongodb://localhost:27017";
}

TEST(LinuxRoad, ReportsInstalledWhenTheServerAnswersAndTheToolIsThere) {
  testing::RoadFixture fixture;
  fixture.host.programs_on_path = {"mongorestore"};
  InstallerSettings settings;
  settings.database_uri = devdb_uri();
  const auto exit_code =
      fixture.run([&](const Roads& roads) { check_on_linux(roads, settings, store::ping_server); });
  EXPECT_EQ(exit_code, std::nullopt);
  EXPECT_EQ(fixture.events.values_of("mongodb"), std::vector<std::string>{"installed"});
  EXPECT_TRUE(fixture.log.empty());
  EXPECT_TRUE(fixture.host.commands.empty());  // nothing is installed here
}

TEST(LinuxRoad, FailsTheInstallersWayWhenTheServerOrTheToolIsMissing) {
  // Port 1 on loopback: nothing listens there.
  const std::string dead = "mongodb://127.0.0.1:1/?serverSelectionTimeoutMS=300";
  {
    testing::RoadFixture fixture;
    fixture.host.programs_on_path = {"mongorestore"};
    InstallerSettings settings;
    settings.database_uri = dead;
    const auto exit_code = fixture.run(
        [&](const Roads& roads) { check_on_linux(roads, settings, store::ping_server); });
    ASSERT_EQ(fixture.log.size(), 1u);
    EXPECT_TRUE(fixture.log[0].starts_with("MongoDB server is not answering at " + dead + ": "))
        << fixture.log[0];
    fixture.expect_failure(exit_code, fixture.log[0]);
  }
  {
    testing::RoadFixture fixture;
    InstallerSettings settings;
    settings.database_uri = devdb_uri();
    const auto exit_code = fixture.run(
        [&](const Roads& roads) { check_on_linux(roads, settings, store::ping_server); });
    fixture.expect_failure(exit_code, "mongorestore was not found on the search path");
  }
}

}  // namespace
}  // namespace app::mongodb
