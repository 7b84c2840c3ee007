// The Windows road on a machine of tables: the fixed scripts byte for byte, a whole run's
// operations in order, every failure with its text, the PATH cases, and the installers refused
// unless they answered 2xx with the expected SHA-256.

#include <functional>

#include "platform/crypto/sha.hpp"
#include "platform/http/testing/loopback_server.hpp"
#include "src/app/tests/mongodb_road_fixture.hpp"

namespace app::mongodb {
namespace {

using namespace windows;
using host::testing::ChildScript;

const std::string kTools(kToolsFolder);
const std::string kMachinePath = "C:\\Windows\\system32;C:\\Windows";
// Shaped like what reg query prints: a blank line, the key, then name, type and value set apart by
// four blanks, with CRLF line ends. The road has to cut kMachinePath out of this. That constant
// must stay above this one, because constants of one file are initialized in order.
const std::string kRegOutput =
    "\r\nHKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\Environment\r\n"
    "    Path    REG_EXPAND_SZ    " +
    kMachinePath + "\r\n\r\n";

std::string installer_bytes(char fill) {
  return std::string(3000, fill);
}

// A whole fake machine for one run. The order of the members matters: the server's handler reads
// site, and settings takes server.base_url(), so site must be built before server and server
// before settings. The handler captures this, so a Machine must stay where it was built. Cases
// change the members between construction and run().
struct Machine {
  // The download site: both installers, or what a case puts in their place.
  std::map<std::string, http::testing::CannedReply> site = {
      {std::string(kServerDownload), {200, installer_bytes('s'), "application/octet-stream"}},
      {std::string(kToolsDownload), {200, installer_bytes('t'), "application/octet-stream"}}};
  http::testing::LoopbackServer server{[this](const http::testing::ServedRequest& request) {
    const auto found = site.find(request.path);
    return std::optional(found == site.end() ? http::testing::CannedReply(404, "no")
                                             : found->second);
  }};
  testing::RoadFixture fixture;
  // The expected hashes are those of the unaltered installers, so a case that changes a body in
  // site gets a mismatch unless it changes the hash as well.
  InstallerSettings settings{server.base_url(), crypto::sha256_hex(installer_bytes('s')),
                             crypto::sha256_hex(installer_bytes('t')), ""};

  // By default all four programs can be started and end well, and reg prints a machine PATH
  // without the tools. A case replaces just the child or error it is about.
  Machine() {
    fixture.host.variables["PATH"] = "C:\\Users\\me\\bin";
    fixture.host.children = {{"cmd", {}},
                             {"msiexec", {}},
                             {"reg", ChildScript{.start_error = {},
                                                 .wait_error = {},
                                                 .exit_code = 0,
                                                 .standard_output = kRegOutput,
                                                 .standard_error = {}}},
                             {"powershell", ChildScript{}}};
  }
  std::optional<int> run() {
    return fixture.run([this](const Roads& roads) { install_on_windows(roads, settings); });
  }
  // The road judges a program as installed by its folder. PATH is left as it is, so the PATH step
  // still has work unless the test changes it.
  void mark_installed() {
    fixture.host.files[std::string(kServerFolder)].folder = true;
    fixture.host.files[kTools].folder = true;
  }
};

// Inherits Machine so that a test uses its members directly; the table tests build a fresh Machine
// for each case instead, so one case's files and errors cannot leak into the next.
struct WindowsRoad : ::testing::Test, Machine {};

TEST_F(WindowsRoad, InstallsBothOnAFreshMachineInTheFixedOrder) {
  fixture.host.files[std::string(kServerInstaller)] = {};  // left from an earlier run
  EXPECT_EQ(run(), std::nullopt);
  // Machine PATH plus tools, not process PATH plus tools: the C:\Users\me\bin the process began
  // with does not appear in what is written or set at the end.
  const std::string combined = kMachinePath + ";" + kTools;
  // The order carries the rules: an old installer is removed before the new one is created, each
  // download is synced to disk before it is started, and the process's own PATH is set after the
  // machine value is written and broadcast. There is one remove because just the server installer
  // was left over.
  const std::vector<std::string> expected = {
      "create folders C:\\temp",
      "remove C:\\temp\\mongodb.msi",
      "create C:\\temp\\mongodb.msi",
      "sync C:\\temp\\mongodb.msi",
      "create C:\\temp\\install_mongodb.bat",
      "start cmd /C C:\\temp\\install_mongodb.bat",
      "wait",
      "create C:\\temp\\mongodb-tools.msi",
      "sync C:\\temp\\mongodb-tools.msi",
      "start msiexec /i C:\\temp\\mongodb-tools.msi /qb /l*v toolsinstall.log",
      "pause 2000ms",
      "wait",
      "collect reg query " + std::string(kEnvironmentKey) + " /v Path",
      "write machine Path=" + combined,
      "collect powershell -Command " + std::string(broadcast_script()),
      "set PATH=" + combined,
  };
  EXPECT_EQ(fixture.host.journal, expected);
  const auto& commands = fixture.host.commands;
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].working_folder, "C:\\temp");
  // The cmd and powershell children get the same flag value; 0x08000200 is that value with the bit
  // 0x200 added for msiexec, and reg gets no flags.
  EXPECT_EQ(commands[0].creation_flags, 0x08000000u);
  EXPECT_EQ(commands[1].working_folder, "C:\\temp");
  EXPECT_EQ(commands[1].creation_flags, 0x08000200u);
  EXPECT_EQ(commands[2].creation_flags, 0u);
  EXPECT_EQ(commands[3].creation_flags, 0x08000000u);
  EXPECT_EQ(fixture.host.files[std::string(kInstallScript)].content, install_script());
  EXPECT_EQ(fixture.host.files[std::string(kServerInstaller)].content, installer_bytes('s'));
  EXPECT_EQ(fixture.host.files[std::string(kToolsInstaller)].content, installer_bytes('t'));
  EXPECT_EQ(fixture.host.machine_variables["Path"], combined);

  const auto percents = fixture.events.values_of("DlPercent");
  // A minimum count, the last value and the form are fixed, not the number of reports: whole
  // percents written with one decimal, as in 100.0.
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents.back(), "100.0");
  for (const auto& percent : percents) EXPECT_TRUE(percent.ends_with(".0")) << percent;
  const auto all = fixture.events.events();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].name, "status");
  EXPECT_EQ(all[all.size() - 2].payload.value, kPathUpdated);
  EXPECT_EQ(all.back().name, "mongodb");
  EXPECT_EQ(all.back().payload.value, "installed");
  EXPECT_TRUE(fixture.log.empty());
}

TEST_F(WindowsRoad, AnInstalledMachineOnlyHearsInstalled) {
  mark_installed();
  // The run on a fresh machine begins by creating C:\temp, so the folder is put there beforehand
  // for the journal to stay empty.
  fixture.host.files["C:\\temp"].folder = true;
  fixture.host.variables["PATH"] = "C:\\x;" + kTools + "\\";  // a trailing backslash counts
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_TRUE(fixture.host.journal.empty());
  ASSERT_EQ(fixture.events.events().size(), 1u);
  EXPECT_EQ(fixture.events.values_of("mongodb"), std::vector<std::string>{"installed"});
}

TEST_F(WindowsRoad, OnlyTheMissingProgramIsFetched) {
  fixture.host.files[std::string(kServerFolder)].folder = true;
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_TRUE(fixture.host.journal_of("create C:\\temp\\mongodb.msi").empty());
  EXPECT_EQ(fixture.host.journal_of("start").size(), 1u);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, kToolsDownload);
}

TEST_F(WindowsRoad, EveryFailureIsLoggedSentAndEndsTheProcess) {
  using Setup = std::function<void(Machine&)>;
  // Makes a Setup that swaps one program's script. It captures by value because the returned
  // function runs later, in the loop, when the arguments are gone.
  auto child = [](std::string program, ChildScript script) {
    return [=](Machine& road) { road.fixture.host.children[program] = script; };
  };
  ChildScript cannot_start;
  cannot_start.start_error = "access denied";
  ChildScript cannot_wait;
  cannot_wait.wait_error = "wait broke";
  ChildScript fails;
  fails.exit_code = 1603;
  ChildScript restart_needed;
  restart_needed.exit_code = 3010;
  // The cases follow the road's own order, from the temp folder to the broadcast, each breaking
  // one step while the steps before it succeed.
  const std::pair<Setup, std::string> cases[] = {
      {[](Machine& r) { r.fixture.host.create_folders_errors["C:\\temp"] = "disk full"; },
       "Failed to create temp directory: disk full"},
      {[](Machine& r) {
         // An existing file is needed to reach the removal: on a machine without one the road goes
         // straight to creating it.
         r.fixture.host.files[std::string(kServerInstaller)] = {};
         r.fixture.host.remove_errors[std::string(kServerInstaller)] = "in use";
       },
       "Failed to remove existing file: in use"},
      {[](Machine& r) {
         r.fixture.host.create_file_errors[std::string(kServerInstaller)] = "read-only";
       },
       "File create error for MongoDB: read-only"},
      {[](Machine& r) { r.fixture.host.write_errors[std::string(kServerInstaller)] = "full"; },
       "Write error for MongoDB: full"},
      {[](Machine& r) { r.fixture.host.sync_errors[std::string(kServerInstaller)] = "io"; },
       "File sync error for MongoDB: io"},
      {[](Machine& r) {
         r.fixture.host.create_file_errors[std::string(kInstallScript)] = "denied";
       },
       "Failed to create installation script: denied"},
      {child("cmd", cannot_start), "Failed to start MongoDB installation: access denied"},
      {child("cmd", cannot_wait), "Failed to wait for MongoDB installation: wait broke"},
      {child("cmd", fails), "MongoDB installation failed"},
      {[](Machine& r) {
         // With the server in place the road goes on to the tools.
         r.fixture.host.files[std::string(kServerFolder)].folder = true;
         r.fixture.host.files[std::string(kToolsInstaller)] = {};
         r.fixture.host.remove_errors[std::string(kToolsInstaller)] = "in use";
       },
       "Failed to remove existing tools file: in use"},
      {child("msiexec", cannot_start),
       "Failed to start Tools installation: access denied. Please run as administrator."},
      {child("msiexec", cannot_wait),
       "Failed to wait for Tools installation: wait broke. Please run as administrator."},
      {child("msiexec", restart_needed),
       "MongoDB Tools installation failed with exit code: 3010. Please ensure you're running as "
       "administrator."},
      {[](Machine& r) { r.fixture.host.machine_write_error = "Access is denied."; },
       "Failed to update PATH environment variable: Access is denied.. Please restart your "
       "computer and try again."},
      {child("powershell", cannot_start),
       "Failed to broadcast environment change: access denied. Please restart your computer for "
       "the changes to take effect."},
  };
  for (const auto& [setup, text] : cases) {
    Machine road;
    setup(road);
    road.fixture.expect_failure(road.run(), text);
    EXPECT_EQ(road.fixture.events.values_of("mongodb").size(), 1u);
  }
}

// An installer runs only when the site answered 2xx and the file has the configured SHA-256;
// otherwise nothing is started and a mismatched file does not stay behind.
TEST_F(WindowsRoad, RefusesInstallersThatAreNotTheExpectedFiles) {
  const std::string page = "<html>not found</html>";
  const std::string other_sha = crypto::sha256_hex(std::string("something else"));
  struct Case {
    http::testing::CannedReply reply;
    std::string expected_sha256;
    std::string text;
  };
  const Case cases[] = {
      {{404, page, "text/html"}, "", "MongoDB request failed: the server answered with status 404"},
      {{200, installer_bytes('x'), "application/octet-stream"},
       other_sha,
       "MongoDB installer failed its check: its SHA-256 is " +
           crypto::sha256_hex(installer_bytes('x')) + ", expected " + other_sha},
      {{200, installer_bytes('s'), "application/octet-stream"},
       "",
       "MongoDB installer failed its check: its SHA-256 is " +
           crypto::sha256_hex(installer_bytes('s')) + ", expected none configured"},
  };
  for (const Case& c : cases) {
    Machine road;
    road.site[std::string(kServerDownload)] = c.reply;
    // The 404 case keeps the right hash, so the status alone refuses it. The third case serves the
    // usual file with no hash configured and is refused as well: a missing hash means that no
    // installer runs, not that the check is skipped.
    if (c.reply.status == 200) road.settings.server_sha256 = c.expected_sha256;
    road.fixture.expect_failure(road.run(), c.text);
    EXPECT_TRUE(road.fixture.host.commands.empty()) << c.text;
    EXPECT_FALSE(road.fixture.host.exists(std::string(kServerInstaller))) << c.text;
  }
}

TEST_F(WindowsRoad, ASiteThatDoesNotAnswerIsARequestFailure) {
  mark_installed();
  fixture.host.files.erase(kTools);
  settings.download_site = "http://127.0.0.1:1";
  const auto exit_code = run();
  ASSERT_EQ(fixture.log.size(), 1u);
  // The rest of the text comes from the failed connection and may vary, so just the opening is
  // compared; the logged line then serves as the expected text, which still ties log, event and
  // exit code together.
  EXPECT_TRUE(fixture.log[0].starts_with("MongoDB Tools request failed: ")) << fixture.log[0];
  fixture.expect_failure(exit_code, fixture.log[0]);
}

TEST_F(WindowsRoad, ThePathStepAddsTheToolsOnlyWhereTheyAreMissing) {
  const std::string long_path(1500, 'p');  // more than setx would have kept
  struct Case {
    std::string name;
    std::string process_path;
    ChildScript reg;
    std::optional<std::string> machine_written;  // the Path value written, if any
    std::string process_after;
  };
  ChildScript reg_expand;
  reg_expand.standard_output = kRegOutput;
  ChildScript reg_plain;
  // The road extends a REG_EXPAND_SZ value; this one is REG_SZ, so the machine value stays and the
  // process PATH alone gets the tools.
  reg_plain.standard_output = "    Path    REG_SZ    C:\\Windows\r\n";
  ChildScript reg_fails;
  reg_fails.exit_code = 1;
  ChildScript reg_holds_tools;
  reg_holds_tools.standard_output = "    Path    REG_EXPAND_SZ    C:\\a;" + kTools + "\r\n";
  ChildScript reg_long;
  // This line ends in LF alone while the other outputs end in CRLF, so the value has to come out
  // whole with either ending.
  reg_long.standard_output = "    Path    REG_EXPAND_SZ    " + long_path + "\n";
  // When the machine value is written, the process takes that same combined value and drops its
  // own: C:\x becomes the 1500 letters plus the tools. When it is not written, the process gets
  // the tools after its own value, C:\x first, unless the machine PATH already holds them, in
  // which case it stays C:\x.
  const Case cases[] = {
      {"another letter case is not the tools folder", "c:\\program files\\mongodb\\tools\\100\\bin",
       reg_expand, kMachinePath + ";" + kTools, kMachinePath + ";" + kTools},
      {"the machine PATH has them already", "C:\\x", reg_holds_tools, std::nullopt, "C:\\x"},
      {"a value of another type is left alone", "C:\\x", reg_plain, std::nullopt,
       "C:\\x;" + kTools},
      {"a failed read is left alone", "C:\\x", reg_fails, std::nullopt, "C:\\x;" + kTools},
      {"a long value is written whole", "C:\\x", reg_long, long_path + ";" + kTools,
       long_path + ";" + kTools},
  };
  for (const Case& c : cases) {
    Machine road;
    road.mark_installed();
    road.fixture.host.files.erase(kTools);
    road.fixture.host.files[kTools + "-present"] = {};
    road.fixture.host.files[kTools].folder = true;
    road.fixture.host.variables["PATH"] = c.process_path;
    road.fixture.host.children["reg"] = c.reg;
    EXPECT_EQ(road.run(), std::nullopt) << c.name;
    const auto written = road.fixture.host.journal_of("write machine");
    if (c.machine_written) {
      EXPECT_EQ(written, std::vector<std::string>{"write machine Path=" + *c.machine_written})
          << c.name;
      EXPECT_EQ(road.fixture.events.values_of("status"),
                std::vector<std::string>{std::string(kPathUpdated)})
          << c.name;
    } else {
      // Without a write there is nothing to announce, so neither the broadcast nor the status may
      // appear.
      EXPECT_TRUE(written.empty()) << c.name;
      EXPECT_TRUE(road.fixture.host.journal_of("collect powershell").empty()) << c.name;
      EXPECT_TRUE(road.fixture.events.values_of("status").empty()) << c.name;
    }
    EXPECT_EQ(road.fixture.host.variables["PATH"], c.process_after) << c.name;
    EXPECT_EQ(road.fixture.events.values_of("mongodb"), std::vector<std::string>{"installed"})
        << c.name;
  }
}

}  // namespace
}  // namespace app::mongodb
