// The chain-dump bootstrap against a loopback web service, the real restore tool and the
// development database, in a scratch current folder.

#include "src/node/bootstrap/bootstrap.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/http/testing/loopback_server.hpp"
#include "platform/zip/testing/zip_writer.hpp"
#include "src/node/bootstrap/dump_download.hpp"
#include "src/node/bootstrap/dump_restore.hpp"
#include "src/node/bootstrap/testing/bootstrap_test.hpp"
#include "src/store/relays.hpp"
#include "src/store/testing/stored_documents.hpp"

namespace node {
namespace {

namespace fs = std::filesystem;
using http::testing::LoopbackServer;

// Covers the name rules that decide which files the bootstrap may write or clear: plain names,
// archive names, the stem taken from them, and the old archives.
TEST(DumpNames, PlainFileNamesStemsAndOldArchives) {
  for (const char* good : {"dump.zip", "Marrowvale-2026_12.zip", "d.zip.zip", "x"}) {
    EXPECT_TRUE(is_plain_file_name(good)) << good;
  }
  for (const char* bad :
       {"", ".", "..", "../x.zip", "a/b.zip", "/etc/passwd", "a\\b.zip", "x y.zip", "x\n.zip"}) {
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  }
  // An archive name needs the ending ".zip" and a plain name before it. "a..zip" passes because
  // "a." is left once the ending is cut, while "...zip" in the next list leaves "..", which is no
  // plain name.
  for (const char* archive : {"dump.zip", "Marrowvale-2026_12.zip", "d.zip.zip", "a..zip"}) {
    EXPECT_TRUE(is_archive_name(archive)) << archive;
  }
  // Files of the working folder, names without the ending, and stems that are no plain name.
  for (const char* other : {".bashrc", "marrowvale.log", "x", "dump.ZIP", ".zip", ".zip.zip",
                            "...zip", "../x.zip", "a/b.zip"}) {
    EXPECT_FALSE(is_archive_name(other)) << other;
  }
  EXPECT_EQ(dump_stem("dump.zip"), "dump");
  // Both endings go, not just the last one, which is also why ".zip.zip" above has no usable stem.
  // A name without the ending comes back unchanged.
  EXPECT_EQ(dump_stem("d.zip.zip"), "d");
  EXPECT_EQ(dump_stem("dump"), "dump");
  // The match is case-sensitive at both ends: the name has to begin with "Marrowvale" and end with
  // ".zip". Each name in the second list breaks one of these conditions, so a clean-up must leave
  // it alone.
  for (const char* old : {"Marrowvale.zip", "Marrowvale-old.zip"}) EXPECT_TRUE(is_old_archive(old));
  for (const char* kept :
       {"marrowvale.zip", "Marrowvale.ZIP", "Marrowvale", "old-Marrowvale.zip"}) {
    EXPECT_FALSE(is_old_archive(kept)) << kept;
  }
}

// Adds the archives the tests serve to the shared fixture: one that restores a single validator,
// and one whose only collection file fails its checksum.
class Bootstrap : public testing::BootstrapTest {
 protected:
  // A dump of one validator document, as the dump tool lays it out.
  static zip::testing::Bytes dump_archive() {
    // The raw BSON bytes of one document are a complete collection file, since such a file is just
    // documents one after another.
    mongo::Document validator;
    validator.append_utf8("peerid", "12D3KooWdump");
    const auto bytes = validator.bytes();
    const std::vector<zip::testing::EntrySpec> entries = {
        zip::testing::with_method(zip::Method::kDeflate, "dump/Marrowvale/validators.bson",
                                  zip::testing::Bytes(bytes.begin(), bytes.end())),
        {"dump/Marrowvale/validators.metadata.json", 0, zip::testing::bytes_of("{}")},
    };
    return zip::testing::make_zip(entries);
  }
  static zip::testing::Bytes damaged_archive() {
    zip::testing::EntrySpec entry{"dump/Marrowvale/validators.bson", 0,
                                  zip::testing::bytes_of("not the recorded bytes")};
    // The recorded checksum does not belong to these bytes. The archive still opens and its
    // directory still reads, so the failure comes from the entry itself and not from the zip
    // format.
    entry.crc32 = 1;
    return zip::testing::make_zip(std::vector<zip::testing::EntrySpec>{entry});
  }
};

TEST_F(Bootstrap, ClearsTheEarlierRunDownloadsExtractsAndRestores) {
  // Without a relay in use the bootstrap stops with kNoRelay before it sends a request.
  add_relay();
  // Two names that count as old archives and two that nearly do: "marrowvale.zip" differs in case
  // and "Marrowvale" lacks the ending. The first two must go and the others must stay.
  for (const char* name :
       {"Marrowvale.zip", "Marrowvale-old.zip", "marrowvale.zip", "Marrowvale"}) {
    std::ofstream(scratch_->path() / name) << "old";
  }
  // A leftover of an earlier extraction. If it survived, the restore could pick up files that are
  // not in the new dump.
  fs::create_directories(scratch_->path() / "etc/dump/stale");
  LoopbackServer server(
      service(R"({"status":"ok","url":"","zip_name":"dump.zip"})", dump_archive()));
  auto done = bootstrap_from_dump(database(), sink_, settings(server));
  ASSERT_TRUE(done) << done.error();

  EXPECT_FALSE(fs::exists(scratch_->path() / "Marrowvale.zip"));
  EXPECT_FALSE(fs::exists(scratch_->path() / "Marrowvale-old.zip"));
  EXPECT_TRUE(fs::exists(scratch_->path() / "marrowvale.zip"));
  EXPECT_TRUE(fs::exists(scratch_->path() / "Marrowvale"));
  EXPECT_FALSE(fs::exists(scratch_->path() / "etc/dump/stale"));
  // The archive belongs in etc/download and must not appear directly in the working folder.
  EXPECT_FALSE(fs::exists(scratch_->path() / "dump.zip"));
  EXPECT_TRUE(fs::exists(scratch_->path() / "etc/download/dump.zip"));
  EXPECT_TRUE(fs::exists(scratch_->path() / "etc/dump/dump/Marrowvale/validators.bson"));
  // An assertion rather than an expectation, because the next line indexes the second request. The
  // first request asks for the dump's name and the second fetches the archive.
  ASSERT_EQ(server.requests().size(), 2U);
  EXPECT_EQ(server.requests()[1].path, "/downloads/dump.zip");

  auto restored = store::testing::first_validator_document(database());
  // Two separate conditions: the query itself worked, and it found a document.
  ASSERT_TRUE(restored && restored->has_value());
  EXPECT_EQ(sink_.values_of("status").back(), kInserted);
}

// Started anywhere, the bootstrap works in the node's working folder alone: the process's
// current folder, with an "etc" and an old archive of its own, is left as it is.
TEST_F(Bootstrap, EveryPathLiesInTheWorkingFolderWhereverTheProcessIs) {
  add_relay();
  const fs::path here = scratch_->path();
  const fs::path work = here / "work";
  // The process's folder gets its own "etc" and an archive with an old archive's name, so a path
  // resolved against the current folder instead of the working folder would change one of them or
  // add a download there.
  fs::create_directories(here / "etc");
  std::ofstream(here / "etc/passwd") << "kept";
  std::ofstream(here / "Marrowvale.zip") << "kept";
  fs::create_directories(work / "etc/dump/stale");
  std::ofstream(work / "Marrowvale-old.zip") << "old";
  LoopbackServer server(
      service(R"({"status":"ok","url":"","zip_name":"dump.zip"})", dump_archive()));
  BootstrapSettings in_work = settings(server);
  in_work.working_folder = work;
  auto done = bootstrap_from_dump(database(), sink_, in_work);
  ASSERT_TRUE(done) << done.error();

  EXPECT_TRUE(fs::exists(here / "etc/passwd"));
  EXPECT_TRUE(fs::exists(here / "Marrowvale.zip"));
  EXPECT_FALSE(fs::exists(here / "etc/download"));
  EXPECT_FALSE(fs::exists(work / "Marrowvale-old.zip"));
  EXPECT_FALSE(fs::exists(work / "etc/dump/stale"));
  EXPECT_TRUE(fs::exists(work / "etc/download/dump.zip"));
  EXPECT_TRUE(fs::exists(work / "etc/dump/dump/Marrowvale/validators.bson"));
  // The announced restore folder must carry the work prefix as well, which shows that the restore
  // step was given the full path and not one relative to the process.
  const auto statuses = sink_.values_of("status");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                      "Inserting BSON files from: " + (work / "etc/dump/dump/Marrowvale").string()),
            statuses.end());
}

// The service names the archive: no name it gives replaces a file of the working folder.
TEST_F(Bootstrap, AZipNameThatIsNoArchiveNameTouchesNoFile) {
  add_relay();
  // The first three lack the ".zip" ending, and "...zip" has it but leaves ".." as its stem. Each
  // file exists beforehand, so an overwrite would show in its contents.
  for (const char* name : {".bashrc", "marrowvale.log", "dump", "...zip"}) {
    std::ofstream(scratch_->path() / name) << "kept";
    // The archive offered is a good one, so only the name can make the run fail.
    LoopbackServer server(service(
        R"({"status":"ok","url":"","zip_name":")" + std::string(name) + R"("})", dump_archive()));
    auto done = bootstrap_from_dump(database(), sink_, settings(server));
    ASSERT_FALSE(done) << name;
    EXPECT_EQ(done.error(), kParseFailed) << name;
    // One request means that the name was refused after the info answer and before any download
    // began.
    EXPECT_EQ(server.requests().size(), 1U) << name;
    std::ifstream kept(scratch_->path() / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept") << name;
  }
}

TEST_F(Bootstrap, FailuresEndWithTheirTexts) {
  // One row per failure: whether a relay is stored, the info answer, the archive with its HTTP
  // status, and the exact final error.
  struct Case {
    const char* what;
    bool relay;
    std::string info;
    zip::testing::Bytes archive;
    std::string_view error;
    int archive_status = 200;
  };
  const std::string ok = R"({"status":"ok","url":"","zip_name":"dump.zip"})";
  const std::string refusal = std::string(kDownloadFailed) + ": " + std::string(kRefusedStatus) +
                              "500: dump: host: cannot start mongodump";
  // The answer past its limit is well-formed JSON, padded with kDumpInfoBodyLimit spaces before
  // its closing brace, so its size alone makes it fail.
  const Case cases[] = {
      {"no relay", false, ok, dump_archive(), kNoRelay},
      {"not json", true, "nonsense", dump_archive(), kParseFailed},
      {"a path for a name", true, R"({"status":"ok","url":"","zip_name":"../dump.zip"})",
       dump_archive(), kParseFailed},
      {"an empty name", true, R"({"status":"error","url":"","zip_name":""})", dump_archive(),
       kParseFailed},
      {"an answer past its limit", true,
       R"({"status":"ok","url":"","zip_name":"dump.zip")" + std::string(kDumpInfoBodyLimit, ' ') +
           "}",
       dump_archive(), kParseFailed},
      {"no zip", true, ok, zip::testing::bytes_of("not a zip"), "Invalid zip file format"},
      // A damaged collection file would be restored empty with --drop, wiping the collection
      // while the bootstrap reports success.
      {"a damaged collection file", true, ok, damaged_archive(), "Failed to extract zip entries"},
      {"no collection file", true, ok,
       zip::testing::make_zip(std::vector<zip::testing::EntrySpec>{
           {"dump/x.metadata.json", 0, zip::testing::bytes_of("{}")}}),
       kNoBsonFiles},
      // The service's reason is shown, not a later "Invalid zip file format".
      {"the service refuses the archive", true, ok,
       zip::testing::bytes_of("dump: host: cannot start mongodump"), refusal, 500},
  };
  // The database and the scratch folder are shared by all the rows. Relays are therefore deleted
  // at the start of each round, or a relay stored for one row would still count in the next.
  for (const Case& c : cases) {
    (void)store::delete_all_relays(database(), store::RelayList::kInUse);
    if (c.relay) add_relay();
    LoopbackServer server(service(c.info, c.archive, c.archive_status));
    auto done = bootstrap_from_dump(database(), sink_, settings(server));
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), c.error) << c.what;
    // No row may leave a collection file where the restore looks, whichever step failed.
    EXPECT_FALSE(fs::exists(scratch_->path() / "etc/dump/dump/Marrowvale/validators.bson"))
        << c.what;
    // The relay check comes first, so the service is not even asked for its info.
    if (!c.relay) {
      EXPECT_TRUE(server.requests().empty()) << c.what;
    }
  }
  add_relay();
  // The server is a temporary that is gone at the end of this statement. Its address stays in the
  // settings with nothing listening there, so the connection is refused.
  BootstrapSettings nowhere = settings(LoopbackServer(service(ok, {})));
  auto refused = bootstrap_from_dump(database(), sink_, nowhere);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kConnectFailed);
}

}  // namespace
}  // namespace node
