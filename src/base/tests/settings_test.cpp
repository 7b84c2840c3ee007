/*
 * Checks how named variables become a Settings value, and how its working folder is then made
 * ready. The loading tests give load_settings a lookup backed by an in-memory map, so each case
 * states the variables it sets. A load yields either settings to compare field by field or an
 * error text naming the refused variable. The folder tests also build real directories and
 * symbolic links in a scratch folder, because following links and probing for writes need an
 * actual file system.
 */
#include "src/base/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace base {
namespace {

// The returned lookup owns the map, so it outlives the argument it was built from. A name not in
// the map gives nullopt, while one set to "" gives an empty string, which keeps unset and empty
// apart. std::less<> lets find take the string_view without building a std::string.
Lookup table(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) {
      return std::nullopt;
    }
    return it->second;
  };
}

TEST(Settings, DefaultsStandWhenNothingIsSetOrAVariableIsEmpty) {
  // Two rounds meet the same expectations: the first leaves the variables out, the second sets
  // four of them to "". An empty port must therefore count as unset rather than as a number that
  // fails to read.
  for (auto lookup : {table({{"HOME", "/home/u"}}), table({{"HOME", "/home/u"},
                                                           {"MARROWVALE_DB_NAME", ""},
                                                           {"MARROWVALE_BALANCE_PORT", ""},
                                                           {"MARROWVALE_SERVICE_URL", ""},
                                                           {"MARROWVALE_WORKING_FOLDER", ""}})}) {
    auto loaded = load_settings(lookup);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->service_url, kServiceUrl);
    EXPECT_EQ(loaded->probe_host, kProbeHost);
    EXPECT_EQ(loaded->database_uri, "mongodb://localhost:27017");
    EXPECT_EQ(loaded->database_name, "Marrowvale");
    EXPECT_EQ(loaded->balance_port, 33369);
    EXPECT_EQ(loaded->balance_timeout, std::chrono::seconds(10));
    EXPECT_EQ(loaded->timer_second, std::chrono::seconds(1));  // timers in real time
    EXPECT_EQ(loaded->download_time_limit, std::chrono::hours(2));
    EXPECT_EQ(loaded->dump_max_output_bytes, kDumpMaxOutputBytes);
    EXPECT_EQ(loaded->dump_max_download_bytes, kDumpMaxOutputBytes);
    EXPECT_EQ(loaded->update_max_package_bytes, kUpdateMaxPackageBytes);
    EXPECT_EQ(loaded->log_max_bytes, kLogMaxBytes);
    EXPECT_EQ(loaded->mempool_limit, 10'000u);
    EXPECT_EQ(loaded->working_folder, "/home/u/.local/share/marrowvale");
    EXPECT_EQ(loaded->max_connections, 256u);
    EXPECT_EQ(loaded->max_connections_per_ip, 16u);
    EXPECT_EQ(loaded->idle_connection_timeout, std::chrono::minutes(1));
    EXPECT_EQ(loaded->fatal_end_wait, std::chrono::seconds(15));
  }
}

TEST(Settings, EveryVariableOverridesItsDefault) {
  auto loaded = load_settings(table({
      {"MARROWVALE_SERVICE_URL", "http://127.0.0.1:8080//"},
      {"MARROWVALE_PROBE_HOST", "localhost"},
      {"MARROWVALE_MONGODB_URI", "mongodb://127.0.0.1:27018"},
      {"MARROWVALE_DB_NAME", "mvtest_node"},
      {"MARROWVALE_BALANCE_PORT", "40001"},
      {"MARROWVALE_BALANCE_TIMEOUT_MS", "250"},
      {"MARROWVALE_SERVICE_TIMEOUT_MS", "1500"},
      {"MARROWVALE_RESTART_PAUSE_MS", "0"},
      {"MARROWVALE_RESTART_PAUSE_MAX_MS", "40"},
      {"MARROWVALE_TIMER_SECOND_MS", "20"},
      {"MARROWVALE_DOWNLOAD_TIME_LIMIT_MS", "90000"},
      {"MARROWVALE_WORKING_FOLDER", "/srv/node/./one/"},
      {"MARROWVALE_FATAL_END_WAIT_MS", "700"},
      {"MARROWVALE_UPDATER_PUBKEY", "a2V5"},
      {"MARROWVALE_MONGODB_DOWNLOAD_URL", "http://127.0.0.1:9/"},
      {"MARROWVALE_MONGODB_SERVER_SHA256", "aa"},
      {"MARROWVALE_MONGODB_TOOLS_SHA256", "bb"},
      {"MARROWVALE_DUMP_MAX_OUTPUT_BYTES", "1048576"},
      {"MARROWVALE_DUMP_MAX_DOWNLOAD_BYTES", "524288"},
      {"MARROWVALE_UPDATE_MAX_PACKAGE_BYTES", "4096"},
      {"MARROWVALE_LOG_MAX_BYTES", "65536"},
      {"MARROWVALE_MEMPOOL_LIMIT", "300"},
      {"MARROWVALE_MEMPOOL_EVENT_MS", "0"},
      {"MARROWVALE_MAX_CONNECTIONS", "40"},
      {"MARROWVALE_MAX_CONNECTIONS_PER_IP", "0"},
      {"MARROWVALE_IDLE_CONNECTION_TIMEOUT_MS", "1500"},
  }));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->service_url, "http://127.0.0.1:8080");  // trailing slashes dropped
  EXPECT_EQ(loaded->probe_host, "localhost");
  EXPECT_EQ(loaded->database_uri, "mongodb://127.0.0.1:27018");
  EXPECT_EQ(loaded->database_name, "mvtest_node");
  EXPECT_EQ(loaded->balance_port, 40001);
  EXPECT_EQ(loaded->balance_timeout, std::chrono::milliseconds(250));
  EXPECT_EQ(loaded->service_timeout, std::chrono::milliseconds(1500));
  // Zero is accepted for this pause, though MARROWVALE_TIMER_SECOND_MS refuses it: the lower bound
  // depends on the variable.
  EXPECT_EQ(loaded->restart_pause, std::chrono::milliseconds(0));
  EXPECT_EQ(loaded->restart_pause_max, std::chrono::milliseconds(40));
  EXPECT_EQ(loaded->timer_second, std::chrono::milliseconds(20));
  EXPECT_EQ(loaded->download_time_limit, std::chrono::seconds(90));
  // The "." step is dropped but the closing slash stays, and it counts in the comparison.
  EXPECT_EQ(loaded->working_folder, "/srv/node/one/");
  EXPECT_EQ(loaded->fatal_end_wait, std::chrono::milliseconds(700));
  EXPECT_EQ(loaded->updater_pubkey, "a2V5");
  EXPECT_EQ(loaded->mongodb_download_site, "http://127.0.0.1:9");
  EXPECT_EQ(loaded->mongodb_server_sha256, "aa");
  EXPECT_EQ(loaded->mongodb_tools_sha256, "bb");
  EXPECT_EQ(loaded->dump_max_output_bytes, 1u << 20);
  EXPECT_EQ(loaded->dump_max_download_bytes, 1u << 19);
  EXPECT_EQ(loaded->update_max_package_bytes, 4096u);
  EXPECT_EQ(loaded->log_max_bytes, 65536u);
  EXPECT_EQ(loaded->mempool_limit, 300u);
  EXPECT_EQ(loaded->mempool_event_spacing, std::chrono::milliseconds(0));  // every change shown
  EXPECT_EQ(loaded->max_connections, 40u);
  EXPECT_EQ(loaded->max_connections_per_ip, 0u);  // no peer may dial in
  EXPECT_EQ(loaded->idle_connection_timeout, std::chrono::milliseconds(1500));
  // The manifest address is built from the already stripped service_url, so the two slashes given
  // in the variable do not reappear before "downloads".
  EXPECT_EQ(update_manifest_url(*loaded), "http://127.0.0.1:8080/downloads/updates.json");
}

TEST(Settings, ANumberThatDoesNotReadIsRefusedByName) {
  // Pairs in a vector, not a map, since some names come twice with different bad values. 70000 is
  // above 65535, the highest port; "10s" has text after its digits and " 5" a space before them;
  // 4294967296 is 2^32, one more than 32 unsigned bits hold.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MARROWVALE_BALANCE_PORT", "70000"},
      {"MARROWVALE_BALANCE_PORT", "-1"},
      {"MARROWVALE_BALANCE_TIMEOUT_MS", "10s"},
      {"MARROWVALE_RESTART_PAUSE_MS", " 5"},
      {"MARROWVALE_TIMER_SECOND_MS", "0"},         // every leader would time out as it is chosen
      {"MARROWVALE_DOWNLOAD_TIME_LIMIT_MS", "0"},  // a download without end
      {"MARROWVALE_MEMPOOL_LIMIT", "1"},           // no block could ever be made
      {"MARROWVALE_IDLE_CONNECTION_TIMEOUT_MS", "0"},  // a relay would go before its streams
      {"MARROWVALE_LOG_MAX_BYTES", "0"},               // every line would rotate the log
      {"MARROWVALE_MEMPOOL_LIMIT", "4294967296"},
  };
  for (const auto& [name, value] : cases) {
    // Just the bad variable is set, so there is no HOME and the working folder could not be
    // settled either. The expected error still names the number, which means load_settings has to
    // report a bad number ahead of a missing folder.
    auto loaded = load_settings(table({{name, value}}));
    ASSERT_FALSE(loaded.has_value()) << name << "=" << value;
    EXPECT_EQ(loaded.error(), "invalid setting: " + name);
  }
}

// A folder of the test's own under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("mvtest_settings_" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the scratch link to "/"
  // goes without touching the root. The destructor also runs when a failed ASSERT returns early
  // from the test.
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The working folder is fixed at loading: the data folder by default, a relative one made
// absolute against the current folder of that moment, followed through its symbolic links, and
// never the root, where the bootstrap's "etc" would be the system's: the check reads the folder
// the links lead to, and only that folder is kept (a link to "/" once passed it).
TEST(Settings, TheWorkingFolderIsResolvedOnceThroughItsLinksAndNeverTheRoot) {
  const std::string here = std::filesystem::current_path().string();
  const ScratchFolder scratch;
  const std::string links = scratch.path().string();
  const std::filesystem::path real = scratch.path() / "real";
  std::filesystem::create_directories(real);
  std::filesystem::create_directory_symlink("/", scratch.path() / "to-root");
  std::filesystem::create_directory_symlink(real, scratch.path() / "to-real");
  // A link's relative target counts from the folder holding the link: real/up-twice is real/../..,
  // the parent of the scratch folder. With a scratch folder /tmp/s, /tmp/s/real/up-twice/node
  // resolves to /tmp/node, which tidying the text alone would not find.
  std::filesystem::create_directory_symlink("../..", real / "up-twice");
  struct Case {
    std::map<std::string, std::string, std::less<>> variables;
    std::string folder;  // empty: refused
  };
  // A relative XDG_DATA_HOME is passed over in favour of HOME, while a relative
  // MARROWVALE_WORKING_FOLDER is accepted. "/x/.." is refused as the root without the test
  // creating /x, and to-real/node resolves though node has not been created: the link is followed
  // and the rest appended.
  const std::vector<Case> cases = {
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, "/data/marrowvale"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}}, "/home/u/.local/share/marrowvale"},
      {{{"MARROWVALE_WORKING_FOLDER", "node/a/../b"}}, here + "/node/b"},
      {{{"MARROWVALE_WORKING_FOLDER", "/"}}, ""},
      {{{"MARROWVALE_WORKING_FOLDER", "/x/.."}}, ""},
      {{{"HOME", "/"}, {"MARROWVALE_WORKING_FOLDER", "/.//"}}, ""},
      {{}, ""},  // no home to keep files in
      {{{"HOME", "relative"}}, ""},
      {{{"MARROWVALE_WORKING_FOLDER", links + "/to-root"}}, ""},
      {{{"MARROWVALE_WORKING_FOLDER", links + "/to-root/"}}, ""},
      {{{"MARROWVALE_WORKING_FOLDER", links + "/to-real"}}, real.string()},
      {{{"MARROWVALE_WORKING_FOLDER", links + "/to-real/node"}}, real.string() + "/node"},
      {{{"MARROWVALE_WORKING_FOLDER", real.string() + "/up-twice/node"}},
       scratch.path().parent_path().string() + "/node"},
  };
  for (const auto& c : cases) {
    auto loaded = load_settings(table(c.variables));
    if (c.folder.empty()) {
      ASSERT_FALSE(loaded.has_value()) << loaded->working_folder;
      // The error names this variable even where HOME was the unusable one.
      EXPECT_EQ(loaded.error(), "invalid setting: MARROWVALE_WORKING_FOLDER");
    } else {
      ASSERT_TRUE(loaded.has_value()) << loaded.error();
      EXPECT_EQ(loaded->working_folder, c.folder);
    }
  }
}

// A program refuses to start on a folder it cannot write in, instead of running with every log
// line lost. Permission bits do not stop root, so the cases are folders no user can write in.
TEST(Settings, AWorkingFolderThatTakesNoFileIsRefused) {
  const ScratchFolder scratch;
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // cases run. A path below a plain file cannot be made by root either.
  std::ofstream(scratch.path() / "plain-file") << "x";
  struct Case {
    std::filesystem::path folder;
    std::string error;  // empty: taken
  };
  std::vector<Case> cases = {
      {scratch.path() / "plain-file" / "node",
       std::string(kCannotMakeWorkingFolder) + (scratch.path() / "plain-file" / "node").string() +
           ": Not a directory"},
      {scratch.path() / "node", ""},
  };
  // sysfs takes no new file from anyone, root included.
  ASSERT_TRUE(std::filesystem::is_directory("/sys"));
  // /sys already exists, so making it succeeds and the failure comes from trying to write there,
  // hence the other message prefix.
  cases.push_back({"/sys", std::string(kCannotWriteWorkingFolder) + "/sys: Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    Settings settings;
    settings.working_folder = c.folder;
    auto made = make_working_folder(settings);
    if (c.error.empty()) {
      ASSERT_TRUE(made.has_value()) << made.error();
      EXPECT_TRUE(std::filesystem::is_directory(c.folder));
      // The probe file that tests writing must be gone again once the folder is taken.
      EXPECT_FALSE(std::filesystem::exists(c.folder / kWriteProbeName));
    } else {
      ASSERT_FALSE(made.has_value());
      EXPECT_EQ(made.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace base
