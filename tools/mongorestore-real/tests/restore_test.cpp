// The restore tool with the node's command line: "--uri" A "--collection" C "--db" D "--drop" F.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mongo/tests/dev_database.hpp"

namespace {

using mongo::Document;
using mongo::testing::drain;

// Fixture for running the restore tool as a child process against the development database. A case
// writes its input with write_file, passes the path to restore and compares what stored reads
// back; the input files and the tool's log share one scratch directory.
class Restore : public mongo::testing::DevDatabase {
 protected:
  void SetUp() override {
    // Without the tool every restore "fails", which would pass the bad-file cases for nothing.
    ASSERT_TRUE(std::filesystem::exists(MONGORESTORE_PROGRAM))
        << MONGORESTORE_PROGRAM << " is missing; scripts/go-tools builds it";
    DevDatabase::SetUp();
    // The process id keeps test processes that run at the same time out of each other's files.
    // Cases within one process reuse the path, so TearDown has to empty it between them.
    dir_ = std::filesystem::temp_directory_path() / ("mv_restore_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    DevDatabase::TearDown();
  }

  std::filesystem::path write_file(const char* name, const std::string& bytes) const {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the tool opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Runs the tool and answers its exit status; its output is kept in output_.
  int restore(const std::string& collection, const std::filesystem::path& file) {
    const std::string log = (dir_ / "tool.log").string();
    std::vector<std::string> args = {
        MONGORESTORE_PROGRAM, "--uri",    mongo::testing::dev_database_uri(),
        "--collection",       collection, "--db",
        database().name(),    "--drop",   file.string()};
    // posix_spawn wants mutable char pointers. They point into the strings of args, which must
    // therefore stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added: stdout is already the log here, so stderr joins it.
    // Placed before the open, this would send stderr to the test's own stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    // The result is an error number, not -1 with errno, and argv[0] is used as a path with no PATH
    // search.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      output_ = "cannot start " + args[0];
      return -1;
    }
    int status = 0;
    // Waiting first means the log is read only after the tool has ended, and it also reaps the
    // child.
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    output_ = text.str();
    // A tool ended by a signal has no exit status; -1 lies outside the 0 to 255 a real one can
    // have.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> stored(const char* collection) const {
    auto cursor = database().collection(collection).find(Document{});
    // ASSERT_TRUE needs a void function, so a failed find is recorded here and an empty list
    // returned.
    EXPECT_TRUE(cursor) << cursor.error().text;
    std::vector<std::string> json;
    if (cursor) {
      for (const Document& document : drain(*cursor)) {
        json.push_back(document.to_json());
      }
    }
    return json;
  }

  std::filesystem::path dir_;
  std::string output_;
};

// Each BSON document starts with its own length, so documents are joined without a separator.
std::string bson_of(const std::vector<Document>& documents) {
  std::string bytes;
  for (const Document& document : documents) {
    bytes.append(reinterpret_cast<const char*>(document.bytes().data()), document.bytes().size());
  }
  return bytes;
}

std::vector<Document> persons() {
  std::vector<Document> documents;
  for (int i = 1; i <= 3; ++i) {
    Document person;
    // The counts are 2^31, 2^32 and 2^33; even the first, 2147483648, is one past the int32
    // maximum, so a narrowed value would show in the comparison.
    person.append_int32("_id", i)
        .append_utf8("wallet", "W" + std::to_string(i))
        .append_utf8("balance", std::to_string(i) + ".000000000000")
        .append_int64("count", std::int64_t{1} << (30 + i));
    documents.push_back(person);
  }
  return documents;
}

TEST_F(Restore, ReplacesTheCollectionWithTheFilesDocuments) {
  // This document is not in the file, so the exact match below fails if the old contents survive
  // the restore.
  ASSERT_TRUE(database().collection("persons").insert_one(Document().append_utf8("stale", "x")));
  const auto file = write_file("persons.bson", bson_of(persons()));

  ASSERT_EQ(restore("persons", file), 0) << output_;

  std::vector<std::string> expected;
  for (const Document& person : persons()) {
    expected.push_back(person.to_json());
  }
  // The tool's insertion workers keep no order between the file's documents.
  EXPECT_THAT(stored("persons"), ::testing::UnorderedElementsAreArray(expected));
}

TEST_F(Restore, EmptyFileLeavesAnEmptyCollection) {
  ASSERT_TRUE(database().collection("relays").insert_one(Document().append_utf8("stale", "x")));
  ASSERT_EQ(restore("relays", write_file("relays.bson", "")), 0) << output_;
  EXPECT_TRUE(stored("relays").empty());
}

TEST_F(Restore, BadFileFails) {
  const std::string whole = bson_of(persons());
  // Cutting 3 bytes leaves the first two documents whole, while the third declares a length that
  // runs past the end of the file.
  const struct {
    const char* name;
    std::filesystem::path file;
  } cases[] = {
      {"not BSON", write_file("garbage.bson", "this is not a BSON document")},
      {"cut inside the last document", write_file("cut.bson", whole.substr(0, whole.size() - 3))},
      {"missing file", dir_ / "absent.bson"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(restore("persons", c.file), 0) << c.name << "\n" << output_;
  }
}

}  // namespace
