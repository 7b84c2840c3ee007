// The extraction step against archives of every shape a dump may take: the statuses in order,
// the files the target folder ends with, and the result.
#include "src/node/bootstrap/extract_zip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/zip/testing/scratch_dir.hpp"
#include "platform/zip/testing/zip_writer.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/node/bootstrap/zip_texts.hpp"

namespace node {
namespace {

using zip::Method;
using zip::testing::Bytes;
using zip::testing::EntrySpec;
using Files = std::map<std::string, std::string>;

// Builds archives in a scratch folder, runs extract_zip on them and compares the result, the
// ordered statuses and the content of the target folder; one plain test checks output_allowance by
// itself. Entries start from file() or with_method(), and a test then overrides single fields to
// make a link, a wrong checksum or a cut stream. The extract() helpers run the archive into the
// fixture's target, and files() and entry_statuses() read the outcome back. The target and the
// sink keep what earlier runs left, so a test with several cases clears the one and replaces the
// other first.
EntrySpec file(std::string name, std::string content) {
  return EntrySpec{.name = std::move(name), .data = zip::testing::bytes_of(content)};
}

class ExtractZip : public ::testing::Test {
 protected:
  // Extracts the archive at `archive` into the target folder, recording the statuses.
  std::expected<void, std::string> extract(const std::filesystem::path& archive) {
    return extract_zip(archive.string(), target().string(), *sink_);
  }
  std::expected<void, std::string> extract(std::span<const EntrySpec> entries) {
    zip::testing::write_file(archive_path(), zip::testing::make_zip(entries));
    return extract(archive_path());
  }

  std::filesystem::path archive_path() const { return dir_ / "Marrowvale.zip"; }
  std::filesystem::path target() const { return dir_ / "etc/dump/Marrowvale/Marrowvale"; }
  std::string to(const std::string& name) const { return (target() / name).string(); }

  // Every directory entry of the target folder, staged files included.
  Files files() const {
    // The map sorts by name, so the unspecified order of a directory listing cannot affect a
    // comparison. The iterator throws when the target is missing, so an empty result means that
    // the folder exists and is empty.
    Files found;
    for (const auto& item : std::filesystem::directory_iterator(target())) {
      Bytes bytes = zip::testing::read_file(item.path());
      found[item.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return found;
  }

  // The statuses after "Extracting zip file: ".
  std::vector<std::string> entry_statuses() const {
    const auto statuses = sink_->values_of("status");
    EXPECT_FALSE(statuses.empty());
    // Only fits runs on archive_path(); a test with archives under other names has to read the
    // sink itself, as ArchiveFailuresStopWithTheirTexts does.
    EXPECT_EQ(statuses.front(), std::string(kExtractingZip) + archive_path().string());
    return {statuses.begin() + 1, statuses.end()};
  }

  zip::testing::ScratchDir dir_;
  std::unique_ptr<base::testing::RecordingSink> sink_ =
      std::make_unique<base::testing::RecordingSink>();
};

TEST_F(ExtractZip, EmptyArchiveGivesAnEmptyFolder) {
  ASSERT_TRUE(extract(std::span<const EntrySpec>{}).has_value());
  EXPECT_EQ(entry_statuses(), std::vector<std::string>{std::string(kZipExtracted)});
  EXPECT_EQ(files(), Files{});
}

TEST_F(ExtractZip, EntriesLandFlatUnderTheirLastComponent) {
  // Slashes and backslashes both separate, and the last of either kind decides: the mixed name is
  // cut after its second backslash, which leaves deep.bson.
  std::vector<EntrySpec> entries = {
      file("a/x.bson", "first"),
      file("b/x.bson", "second"),  // the later entry wins
      file("../../up.bson", "up"),
      file("..\\..\\back.bson", "back"),
      file("/abs/root.bson", "root"),
      file("mixed\\dir/sub\\deep.bson", "deep"),
      zip::testing::with_method(Method::kZstd, "dump/Blocks.bson", zip::testing::bytes_of("z")),
  };
  ASSERT_TRUE(extract(entries).has_value());
  std::vector<std::string> expected;
  // Each pair holds the name as stored, which is announced unchanged, and the flat name it is
  // written under. Seven entries give 14 statuses, and kZipExtracted makes 15.
  for (auto [name, last] : std::initializer_list<std::pair<const char*, const char*>>{
           {"a/x.bson", "x.bson"},
           {"b/x.bson", "x.bson"},
           {"../../up.bson", "up.bson"},
           {"..\\..\\back.bson", "back.bson"},
           {"/abs/root.bson", "root.bson"},
           {"mixed\\dir/sub\\deep.bson", "deep.bson"},
           {"dump/Blocks.bson", "Blocks.bson"}}) {
    expected.push_back(std::string(kExtractingFile) + name);
    expected.push_back(std::string(kExtractingTo) + to(last));
  }
  expected.emplace_back(kZipExtracted);
  EXPECT_EQ(entry_statuses(), expected);
  EXPECT_EQ(files(), (Files{{"x.bson", "second"},
                            {"up.bson", "up"},
                            {"back.bson", "back"},
                            {"root.bson", "root"},
                            {"deep.bson", "deep"},
                            {"Blocks.bson", "z"}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "up.bson"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "etc/up.bson"));
}

TEST_F(ExtractZip, SkippedEntriesLeaveNoStatusOrFile) {
  EntrySpec link = file("dump/link.bson", "target.bson");
  // The Unix mode sits in the upper 16 bits of the attributes. Octal 0120777 is 0xA1FF, which has
  // both bits of 0xA000; the folder's 040755 below is 0x41ED and has neither.
  link.external_attributes = 0120777u << 16;
  EntrySpec encrypted = file("secret.bson", "xx");
  encrypted.flags = 0x0001;
  EntrySpec ppmd = file("ppmd.bson", "xx");
  ppmd.method = 98;
  EntrySpec folder_backslash = file("dump\\", "");
  folder_backslash.host_system = zip::kHostMsDos;
  EntrySpec folder = file("dump/", "");
  folder.external_attributes = 040755u << 16;
  // The link bits only count for a Unix host, and only when the attributes are set at all.
  EntrySpec dos_with_link_bits = file("dos.bson", "dos");
  dos_with_link_bits.host_system = zip::kHostMsDos;
  dos_with_link_bits.external_attributes = 0120777u << 16;
  EntrySpec unix_no_attributes = file("plain.bson", "plain");
  unix_no_attributes.external_attributes = 0;

  std::vector<EntrySpec> entries = {
      folder, folder_backslash, link, encrypted, ppmd, dos_with_link_bits, unix_no_attributes};
  ASSERT_TRUE(extract(entries).has_value());
  // The five skipped entries add nothing at all here, unlike the names in the next test, which are
  // announced before they are skipped.
  EXPECT_EQ(
      entry_statuses(),
      (std::vector<std::string>{
          std::string(kExtractingFile) + "dos.bson", std::string(kExtractingTo) + to("dos.bson"),
          std::string(kExtractingFile) + "plain.bson",
          std::string(kExtractingTo) + to("plain.bson"), std::string(kZipExtracted)}));
  EXPECT_EQ(files(), (Files{{"dos.bson", "dos"}, {"plain.bson", "plain"}}));
}

// Names whose last component is no file name are announced and skipped before any path is made
// of them, so nothing can land beside or above the target folder.
TEST_F(ExtractZip, NamesWithoutAFileNameAreSkipped) {
  // The name with the NUL needs its length given: x, NUL and .bson make 7 characters, and a plain
  // C string would end after the x.
  std::vector<EntrySpec> entries = {file("a/..", "up"),
                                    file("..", "up"),
                                    file("a/.", "here"),
                                    file("", "none"),
                                    file(std::string("x\0.bson", 7), "nul"),
                                    file("ok.bson", "ok")};
  ASSERT_TRUE(extract(entries).has_value());
  std::vector<std::string> expected;
  // ok.bson stands last, so its target status directly follows its own announcement. Moved up the
  // list, it would need its target status inside this loop.
  for (const auto& entry : entries) expected.push_back(std::string(kExtractingFile) + entry.name);
  expected.push_back(std::string(kExtractingTo) + to("ok.bson"));
  expected.emplace_back(kZipExtracted);
  EXPECT_EQ(entry_statuses(), expected);
  EXPECT_EQ(files(), (Files{{"ok.bson", "ok"}}));
  // The parent may hold only the target folder itself, so a file placed beside it would raise the
  // count to 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A damaged entry must not leave an empty or partial collection file, which the restore would
// apply and so wipe the collection while the bootstrap goes on as if the dump were whole.
TEST_F(ExtractZip, FailedEntryLeavesNoFileAndFailsTheExtraction) {
  Bytes big = zip::testing::sample_data(400'000, 9);
  EntrySpec bad_crc = zip::testing::with_method(Method::kDeflate, "dump/Blocks.bson", big);
  bad_crc.crc32 = 0x12345678;
  EntrySpec cut = zip::testing::with_method(Method::kXz, "dump/validators.bson", big);
  cut.compressed->resize(cut.compressed->size() / 2);
  EntrySpec stored_short = file("dump/relay.bson", "0123456789");
  // Ten bytes are declared but only five are stored, so the reason given is the size and not the
  // checksum.
  stored_short.compressed = zip::testing::bytes_of("01234");
  std::vector<EntrySpec> entries = {bad_crc, file("dump/persons.bson", "p"), cut, stored_short};

  auto result = extract(entries);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kEntriesFailed);
  // A failing entry gives three statuses: the target path is announced before the failure, even
  // though no file stays there.
  auto failed = [&](const char* name, const char* last, const char* reason) {
    return std::vector<std::string>{std::string(kExtractingFile) + name,
                                    std::string(kExtractingTo) + to(last),
                                    std::string(kEntryFailed) + name + " (" + reason + ")"};
  };
  std::vector<std::string> expected = failed("dump/Blocks.bson", "Blocks.bson", "CRC-32 mismatch");
  expected.push_back(std::string(kExtractingFile) + "dump/persons.bson");
  expected.push_back(std::string(kExtractingTo) + to("persons.bson"));
  for (auto& line : failed("dump/validators.bson", "validators.bson", "corrupt compressed data")) {
    expected.push_back(line);
  }
  for (auto& line :
       failed("dump/relay.bson", "relay.bson", "decompressed size differs from the directory")) {
    expected.push_back(line);
  }
  EXPECT_EQ(entry_statuses(), expected);
  EXPECT_EQ(files(), (Files{{"persons.bson", "p"}}));
}

// A failed entry of the same name as an earlier good one keeps the good file in place.
TEST_F(ExtractZip, FailedEntryDoesNotReplaceAnEarlierFile) {
  EntrySpec bad = file("b/x.bson", "second");
  // The content is intact and only the checksum is wrong. Bytes written straight into x.bson
  // before that check would already have destroyed the first file.
  bad.crc32 = 1;
  std::vector<EntrySpec> entries = {file("a/x.bson", "first"), bad};
  EXPECT_FALSE(extract(entries).has_value());
  EXPECT_EQ(files(), (Files{{"x.bson", "first"}}));
}

// Thirty directory records naming one Deflate stream: each is refused as a damaged entry would
// be, so the stream is decoded for none and nothing is written.
TEST_F(ExtractZip, EntriesSharingOneStreamWriteNothing) {
  EntrySpec stream = zip::testing::with_method(Method::kDeflate, "dump/Blocks.bson",
                                               zip::testing::sample_data(1 << 20, 2));
  // The stream's owner must stay at index 0, which the others point to through same_data_as. With
  // i running from 1 to 29 there are thirty records for one stream that decodes to 1 MiB.
  std::vector<EntrySpec> entries = {stream};
  for (std::size_t i = 1; i < 30; ++i) {
    EntrySpec again = stream;
    again.name = "dump/Blocks" + std::to_string(i) + ".bson";
    again.same_data_as = 0;
    entries.push_back(again);
  }
  auto result = extract(entries);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kEntriesFailed);
  EXPECT_EQ(files(), Files{});
  const auto statuses = entry_statuses();
  // The list includes the first entry, which owns the stream: an overlap counts against both
  // sides.
  for (const EntrySpec& entry : entries) {
    EXPECT_NE(std::ranges::find(statuses, std::string(kEntryFailed) + entry.name +
                                              " (entry data overlaps another entry)"),
              statuses.end())
        << entry.name;
  }
}

// The sizes the entries to be written declare are weighed against the allowance before any
// entry is touched; folders, links and undecodable entries do not count.
TEST_F(ExtractZip, DeclaredOutputAboveTheAllowanceIsRefusedBeforeWriting) {
  // Two entries of 1,000 bytes make the declared sum of 2,000. The link and the unsupported entry
  // would add 5,000 each if they were counted, giving 12,000.
  const std::string kAll = std::string(1000, 'a');
  EntrySpec folder = file("dump/", "");
  EntrySpec link = file("dump/link.bson", std::string(5000, 'l'));
  link.external_attributes = 0120777u << 16;
  EntrySpec unsupported = file("ppmd.bson", std::string(5000, 'p'));
  unsupported.method = 98;
  const std::vector<EntrySpec> entries = {file("dump/Blocks.bson", kAll),
                                          file("dump/validators.bson", kAll), folder, link,
                                          unsupported};
  const std::uint64_t kNoMargin = 0;
  const std::uint64_t kAllTheDisk = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    OutputLimit limit;
    // Empty means that the extraction goes through; 0 is a real allowance, so it could not serve
    // as the mark for that.
    std::optional<std::uint64_t> refused_with_allowance;
  };
  // A sum equal to the allowance passes: 2,000 against 2,000 is written, against 1,999 it is
  // refused. The first two cases rely on a disk with that much free space.
  for (const Case& c : {
           Case{"the limit exactly", {.max_bytes = 2000, .free_space_margin = kNoMargin}, {}},
           Case{"one byte below", {.max_bytes = 1999, .free_space_margin = kNoMargin}, 1999},
           Case{"a limit of nothing", {.max_bytes = 0, .free_space_margin = kNoMargin}, 0},
           Case{"a margin larger than the free space",
                {.max_bytes = 1 << 20, .free_space_margin = kAllTheDisk},
                0},
       }) {
    SCOPED_TRACE(c.what);
    // The first case leaves two files and its statuses behind, which would break the checks of the
    // cases after it.
    std::filesystem::remove_all(target());
    sink_ = std::make_unique<base::testing::RecordingSink>();
    zip::testing::write_file(archive_path(), zip::testing::make_zip(entries));
    auto result = extract_zip(archive_path().string(), target().string(), *sink_, c.limit);
    if (!c.refused_with_allowance) {
      EXPECT_TRUE(result.has_value());
      EXPECT_EQ(files(), (Files{{"Blocks.bson", kAll}, {"validators.bson", kAll}}));
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::string(kTooLarge) + "2000" + std::string(kDeclaredBytes) +
                                  std::to_string(*c.refused_with_allowance) +
                                  std::string(kAllowedBytes));
    // No entry was announced before the refusal, though the target folder had already been made:
    // files() on the next line needs it to exist.
    EXPECT_EQ(entry_statuses(), std::vector<std::string>{});
    EXPECT_EQ(files(), Files{});
  }
}

TEST(OutputAllowance, TheLimitAndTheFreeSpaceLessTheMarginBoundIt) {
  struct Case {
    OutputLimit limit;
    std::optional<std::uint64_t> available;
    std::uint64_t allowance;
  };
  // The allowance is the smaller of the limit and the free space less the margin: 60 - 10 = 50 is
  // below 100, while 1000 - 10 = 990 leaves 100. With the free space unknown the limit stands
  // alone. A margin above the free space, 3 - 10, gives 0 and must not wrap round in unsigned
  // arithmetic.
  for (const Case& c : {
           Case{{.max_bytes = 100, .free_space_margin = 10}, std::nullopt, 100},
           Case{{.max_bytes = 100, .free_space_margin = 10}, 1000, 100},
           Case{{.max_bytes = 100, .free_space_margin = 10}, 60, 50},
           Case{{.max_bytes = 100, .free_space_margin = 10}, 10, 0},
           Case{{.max_bytes = 100, .free_space_margin = 10}, 3, 0},
       }) {
    EXPECT_EQ(output_allowance(c.limit, c.available), c.allowance)
        << c.limit.max_bytes << " " << c.limit.free_space_margin << " " << c.available.value_or(0);
  }
}

TEST_F(ExtractZip, ArchiveFailuresStopWithTheirTexts) {
  struct Case {
    const char* what;
    // Gets the scratch folder, writes the archive there if the case needs one, and returns its
    // path. The first case writes nothing, so that opening fails.
    std::function<std::filesystem::path(const std::filesystem::path&)> prepare;
    std::string_view error;
  };
  std::vector<Case> cases = {
      {"missing archive", [](const auto& dir) { return dir / "absent.zip"; }, kOpenZipFailed},
      {"text file",
       [](const auto& dir) {
         zip::testing::write_file(dir / "t.zip", zip::testing::bytes_of("not a zip\n"));
         return dir / "t.zip";
       },
       kInvalidZipFormat},
      {"truncated archive",
       [](const auto& dir) {
         std::array entries = {file("x.bson", std::string(1000, 'x'))};
         Bytes bytes = zip::testing::make_zip(entries);
         // The record that ends a ZIP archive takes 22 bytes when it has no comment, and readers
         // need it to find the directory. Cutting 30 bytes removes it along with the end of the
         // directory itself.
         bytes.resize(bytes.size() - 30);
         zip::testing::write_file(dir / "cut.zip", bytes);
         return dir / "cut.zip";
       },
       kInvalidZipFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_ = std::make_unique<base::testing::RecordingSink>();
    std::filesystem::remove_all(target());
    std::filesystem::path archive = c.prepare(dir_.path());
    auto result = extract_zip(archive.string(), target().string(), *sink_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(sink_->values_of("status"),
              std::vector<std::string>{std::string(kExtractingZip) + archive.string()});
    // The target folder is made before the archive is opened.
    EXPECT_TRUE(std::filesystem::is_directory(target()));
  }
}

TEST_F(ExtractZip, TargetThatCannotBeAFolder) {
  // Nothing has been extracted yet, so the parent folders have to be made here before a plain file
  // can take the target's own place.
  std::filesystem::create_directories(target().parent_path());
  zip::testing::write_file(target(), zip::testing::bytes_of("a file in the way"));
  auto result = extract(std::span<const EntrySpec>{});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kCreateOutputDirectoryFailed);
}

TEST_F(ExtractZip, InfoZipArchiveWithFoldersAndALink) {
  std::filesystem::create_directories(dir_ / "dump/Marrowvale");
  zip::testing::write_file(dir_ / "dump/Marrowvale/Blocks.bson", zip::testing::bytes_of("blocks"));
  zip::testing::write_file(dir_ / "dump/Marrowvale/Blocks.metadata.json",
                           zip::testing::bytes_of("{}"));
  std::filesystem::create_symlink("Blocks.bson", dir_ / "dump/Marrowvale/link.bson");
  // Needs the zip program on the machine. The option -r takes in the folders, and -y stores the
  // link as a link instead of the file it points to; run in dir_, the command writes to
  // archive_path().
  ASSERT_EQ(zip::testing::run_in(dir_.path(), "zip -q -r -y Marrowvale.zip dump"), 0);
  ASSERT_TRUE(extract(archive_path()).has_value());
  EXPECT_EQ(files(), (Files{{"Blocks.bson", "blocks"}, {"Blocks.metadata.json", "{}"}}));
  EXPECT_EQ(entry_statuses().size(), 5u);  // two files with two statuses each, then the last
}

}  // namespace
}  // namespace node
