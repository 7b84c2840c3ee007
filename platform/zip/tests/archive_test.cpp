// The central directory and the failures of whole archives and of single entries.
#include "platform/zip/archive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/zip/testing/read_back.hpp"
#include "platform/zip/testing/scratch_dir.hpp"
#include "platform/zip/testing/zip_writer.hpp"

namespace zip {
namespace {

using testing::Bytes;
using testing::EntrySpec;

// One deflated entry from a Unix host and one stored entry from MS-DOS with a backslash in its
// name. Both names are 11 bytes long, and without ZIP64 the headers have no extra field.
// UnreadableArchivesAreRefused relies on both facts to find the directory headers, so a changed
// name needs new offsets there.
Bytes two_entry_archive(const testing::ArchiveOptions& options = {}) {
  std::array specs = {
      testing::with_method(Method::kDeflate, "dump/a.bson", testing::sample_data(5000, 1)),
      EntrySpec{.name = "dump\\b.bson",
                .data = testing::bytes_of("bee"),
                .host_system = kHostMsDos,
                .external_attributes = 0x20},
  };
  return testing::make_zip(specs, options);
}

TEST(CentralDirectory, EntriesKeepTheirRecordedFields) {
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64);
    // Declared before the archive because the archive reads from these bytes without owning them.
    Bytes bytes = two_entry_archive({.zip64 = zip64, .comment = "made by the suite"});
    auto archive = testing::open_bytes(bytes);
    ASSERT_TRUE(archive.has_value()) << describe(archive.error());
    ASSERT_EQ(archive->size(), 2u);
    const Entry& a = archive->entry(0);
    EXPECT_EQ(a.name, "dump/a.bson");
    EXPECT_EQ(a.host_system, kHostUnix);
    EXPECT_EQ(a.unix_mode(), 0100644);
    EXPECT_EQ(a.method, testing::number(Method::kDeflate));
    // In the ZIP64 round the 32-bit size field holds 0xFFFFFFFF, so 5000 has to come from the
    // extra field.
    EXPECT_EQ(a.uncompressed_size, 5000u);
    EXPECT_EQ(a.local_header_offset, 0u);
    const Entry& b = archive->entry(1);
    // The backslash must come through as recorded, not turned into a slash, even for an MS-DOS
    // entry.
    EXPECT_EQ(b.name, "dump\\b.bson");
    EXPECT_EQ(b.host_system, kHostMsDos);
    EXPECT_EQ(b.external_attributes, 0x20u);
    EXPECT_GT(b.local_header_offset, 0u);
    auto back = testing::read_entry(*archive, 1);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->data, testing::bytes_of("bee"));
  }
}

TEST(CentralDirectory, ToolArchivesWithFoldersAndLinksAndEmptyOnes) {
  testing::ScratchDir dir;
  std::filesystem::create_directories(dir / "d/sub");
  testing::write_file(dir / "d/sub/f.bson", testing::bytes_of("f"));
  std::filesystem::create_symlink("sub/f.bson", dir / "d/link");
  // -r adds entries for the folders too, and -y stores the link as a link instead of the file it
  // points to.
  ASSERT_EQ(testing::run_in(dir.path(), "zip -q -r -y t.zip d"), 0);
  // Closing a new archive without adding to it writes an end record and no entries, which must
  // open as an archive of size 0.
  ASSERT_EQ(
      testing::run_in(dir.path(),
                      "python3 -c 'import zipfile; zipfile.ZipFile(\"e.zip\", \"w\").close()'"),
      0);

  auto source = FileSource::open(dir / "t.zip");
  ASSERT_TRUE(source.has_value());
  auto archive = Archive::read(std::make_unique<FileSource>(std::move(*source)));
  ASSERT_TRUE(archive.has_value());
  std::map<std::string, std::uint16_t> modes;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    EXPECT_EQ(archive->entry(i).host_system, kHostUnix);
    // Keeps the file type bits alone, since the permission bits depend on the umask the test runs
    // under. The map also makes the comparison independent of the order in which zip lists the
    // entries.
    modes[archive->entry(i).name] = archive->entry(i).unix_mode() & 0170000;
  }
  // 0040000 is a folder, 0100000 a regular file and 0120000 a symbolic link.
  EXPECT_EQ(
      modes,
      (std::map<std::string, std::uint16_t>{
          {"d/", 0040000}, {"d/sub/", 0040000}, {"d/sub/f.bson", 0100000}, {"d/link", 0120000}}));

  auto empty_source = FileSource::open(dir / "e.zip");
  ASSERT_TRUE(empty_source.has_value());
  auto empty = Archive::read(std::make_unique<FileSource>(std::move(*empty_source)));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 0u);
}

// Writes the value low byte first, as zip fields are stored. The four bytes from `at` must lie
// inside `bytes`.
void overwrite32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each damaged case spoils one thing in an archive that is otherwise well formed, so the expected
// error can be tied to that field. Offsets are counted back from the end, where the record sizes
// are fixed: 22 bytes for the end record, 20 for the ZIP64 locator, and 46 plus the name for a
// directory header.
TEST(CentralDirectory, UnreadableArchivesAreRefused) {
  Bytes good = two_entry_archive();
  Bytes good64 = two_entry_archive({.zip64 = true});
  std::size_t end = good.size() - 22;  // the end record, no comment
  struct Case {
    const char* what;
    Bytes bytes;
    ArchiveError error;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}, ArchiveError::kNoEndRecord});
  cases.push_back(
      {"text", testing::bytes_of("this is no zip archive\n"), ArchiveError::kNoEndRecord});
  // Leaves 21 of the end record's 22 bytes.
  cases.push_back(
      {"cut by one byte", Bytes(good.begin(), good.end() - 1), ArchiveError::kNoEndRecord});
  cases.push_back({"first half only",
                   Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
                   ArchiveError::kNoEndRecord});
  Bytes far_offset = good;
  // Field 16 of the end record is the directory's offset. The value is far past the archive but
  // not 0xFFFFFFFF, which would stand for a ZIP64 value.
  overwrite32(far_offset, end + 16, 0x7FFFFFFF);
  cases.push_back({"directory offset past the end", far_offset, ArchiveError::kBadEndRecord});
  Bytes big_size = good;
  // Field 12 is the directory's size. A directory as long as the whole archive cannot fit in front
  // of the end record.
  overwrite32(big_size, end + 12, static_cast<std::uint32_t>(good.size()));
  cases.push_back({"directory size past the end record", big_size, ArchiveError::kBadEndRecord});
  Bytes many = good;
  // Field 10 is the total number of entries, raised from 2 to 255. That many headers need at least
  // 255 * 46 = 11730 bytes, while the directory has 2 * 57 = 114.
  many[end + 10] = 0xFF;
  many[end + 11] = 0x00;
  cases.push_back({"more entries than the directory holds", many, ArchiveError::kBadEndRecord});
  Bytes bad_header = good;
  // Steps back over the end record and two headers with 11-byte names, 136 bytes, to the signature
  // of the first directory header.
  overwrite32(bad_header, good.size() - 22 - 46 - 11 - 46 - 11, 0x12345678);
  cases.push_back({"directory header signature", bad_header, ArchiveError::kBadCentralDirectory});
  Bytes bad_locator = good64;
  // Byte 8 of the locator starts the offset of the ZIP64 end record, after the signature and a
  // disk number. Replacing its low half points about 16 MiB into a much smaller archive.
  overwrite32(bad_locator, good64.size() - 22 - 20 + 8, 0x00FFFFFF);
  cases.push_back({"ZIP64 locator past the end", bad_locator, ArchiveError::kBadEndRecord});
  // Directory headers claiming ZIP64 values without the extra field holding them.
  std::array overflowing = {EntrySpec{.name = "x", .data = testing::bytes_of("x")}};
  Bytes no_extra = testing::make_zip(overflowing);
  // The only directory header is 46 + 1 = 47 bytes long, and its field 24 is the uncompressed
  // size.
  overwrite32(no_extra, no_extra.size() - 22 - 47 + 24, 0xFFFFFFFF);
  cases.push_back({"ZIP64 size without extra field", no_extra, ArchiveError::kBadCentralDirectory});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = testing::open_bytes(c.bytes);
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error(), c.error);
  }
}

TEST(CentralDirectory, MissingFileCannotBeOpened) {
  testing::ScratchDir dir;
  auto source = FileSource::open(dir / "absent.zip");
  ASSERT_FALSE(source.has_value());
  // The source reports errno in the system category; comparing with std::errc goes through that
  // category's mapping to portable conditions.
  EXPECT_EQ(source.error(), std::errc::no_such_file_or_directory);
}

TEST(Entries, DamageAndRefusalsAreReportedPerEntry) {
  Bytes data = testing::sample_data(100'000, 3);
  // The change is made after the data is compressed, so altering one part of the spec leaves the
  // other as it was.
  auto damaged = [&](Method method, auto&& change) {
    EntrySpec spec = testing::with_method(method, "x.bson", data);
    change(spec);
    return spec;
  };
  struct Case {
    const char* what;
    EntrySpec spec;
    EntryError error;
  };
  std::vector<Case> cases;
  for (Method method : {Method::kStored, Method::kDeflate, Method::kBzip2, Method::kLzma,
                        Method::kZstd, Method::kXz}) {
    // The stream is intact and has the right length; only the recorded checksum is wrong.
    cases.push_back({"wrong CRC-32", damaged(method, [](EntrySpec& s) { s.crc32 = 0xDEADBEEF; }),
                     EntryError::kCrcMismatch});
    // The stream still decodes to 100,000 bytes while the headers say 99,999. make_zip also takes
    // the CRC-32 from the shortened data, so this case requires the size error to be the one
    // reported.
    cases.push_back({"recorded size too small",
                     damaged(method, [](EntrySpec& s) { s.data.resize(s.data.size() - 1); }),
                     EntryError::kSizeMismatch});
  }
  // Stored is left out because stored data has no structure to break: cutting it shows up as a
  // size mismatch, which the next case covers.
  for (Method method :
       {Method::kDeflate, Method::kBzip2, Method::kLzma, Method::kZstd, Method::kXz}) {
    cases.push_back(
        {"compressed data cut in half",
         damaged(method, [](EntrySpec& s) { s.compressed->resize(s.compressed->size() / 2); }),
         EntryError::kCorruptData});
  }
  cases.push_back({"stored data shorter than recorded",
                   damaged(Method::kStored, [](EntrySpec& s) { s.compressed->resize(10); }),
                   EntryError::kSizeMismatch});
  // Bit 0 marks an encrypted entry. The data is still plain deflate, so the refusal has to come
  // from the flag.
  cases.push_back({"encrypted", damaged(Method::kDeflate, [](EntrySpec& s) { s.flags |= 1; }),
                   EntryError::kEncrypted});
  cases.push_back({"PPMd", damaged(Method::kStored, [](EntrySpec& s) { s.method = 98; }),
                   EntryError::kUnsupportedMethod});
  cases.push_back({"AES", damaged(Method::kStored, [](EntrySpec& s) { s.method = 99; }),
                   EntryError::kUnsupportedMethod});
  // Byte 2 is the low byte of the properties size in the LZMA header that compress writes, 5 in a
  // good entry.
  cases.push_back({"LZMA properties size",
                   damaged(Method::kLzma, [](EntrySpec& s) { (*s.compressed)[2] = 6; }),
                   EntryError::kCorruptData});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " method " + std::to_string(c.spec.method));
    std::array specs = {c.spec};
    Bytes bytes = testing::make_zip(specs);
    auto archive = testing::open_bytes(bytes);
    // The archive must open in spite of the bad entry, as the failure belongs to the entry alone.
    ASSERT_TRUE(archive.has_value());
    auto back = testing::read_entry(*archive, 0);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(back.error(), c.error) << describe(back.error());
    // Encryption and an unknown method can be told from the directory record, so check refuses
    // them. The other failures must pass check and appear only when the data is read.
    bool refused_early =
        c.error == EntryError::kEncrypted || c.error == EntryError::kUnsupportedMethod;
    EXPECT_EQ(archive->check(0).has_value(), !refused_early);
  }
}

TEST(Entries, LocalHeaderAndBoundsAreChecked) {
  std::array specs = {EntrySpec{.name = "x", .data = testing::bytes_of("content")}};
  Bytes good = testing::make_zip(specs);
  // Start of the single directory header: 22 bytes of end record and 46 + 1 bytes of header lie
  // behind it.
  std::size_t central = good.size() - 22 - 47;

  Bytes no_local = good;
  // The local signature starts with 'P', and the archive starts with the local header.
  no_local[0] = 'Q';
  Bytes offset_past = good;
  // Field 42 is the offset of the local header. Like the size below, the new value is past the end
  // yet not the ZIP64 marker.
  overwrite32(offset_past, central + 42, 0x00FFFFFF);
  Bytes data_past = good;
  overwrite32(data_past, central + 20, 0x00FFFFFF);  // compressed size
  struct Case {
    const char* what;
    Bytes bytes;
    EntryError error;
  };
  for (const Case& c : {Case{"local signature", no_local, EntryError::kBadLocalHeader},
                        Case{"offset past the end", offset_past, EntryError::kBadLocalHeader},
                        Case{"data past the end", data_past, EntryError::kOutOfBounds}}) {
    SCOPED_TRACE(c.what);
    auto archive = testing::open_bytes(c.bytes);
    // The directory itself is well formed in these cases, so they must fail on reading the entry,
    // not on opening.
    ASSERT_TRUE(archive.has_value());
    auto back = testing::read_entry(*archive, 0);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(back.error(), c.error);
  }
}

// The inverse of overwrite32. Widening each byte to 32 unsigned bits first keeps the shift by 24
// out of signed arithmetic.
std::uint32_t read32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// Each entry owns the bytes up to the next local header or the central directory: records that
// share a stream, or data that reaches past its entry's space, are refused, so that a small
// archive cannot decode one stream under many names. Archives whose directory lists entries in
// another order than their data stay readable.
TEST(Entries, EntriesThatShareOrOverlapDataAreRefused) {
  using Expected = std::vector<std::optional<EntryError>>;
  constexpr auto kOverlap = EntryError::kOverlapping;
  // Copies a spec under another name. Given an index, the copy points at that entry's data;
  // without one it gets a local header and data of its own.
  auto named = [](EntrySpec spec, std::string name, std::optional<std::size_t> same = {}) {
    spec.name = std::move(name);
    spec.same_data_as = same;
    return spec;
  };
  EntrySpec deflated =
      testing::with_method(Method::kDeflate, "a.bson", testing::sample_data(200'000, 5));
  EntrySpec bzipped =
      testing::with_method(Method::kBzip2, "b.bson", testing::sample_data(100'000, 6));
  EntrySpec stored{.name = "s.bson", .data = testing::bytes_of("stored data")};
  const std::size_t record = 46 + 6;  // a directory header with a six-byte name, no extra field

  struct Case {
    const char* what;
    Bytes bytes;
    Expected expected;  // per entry: nothing for data read back whole, else the refusal
  };
  std::vector<Case> cases;

  std::vector<EntrySpec> thirty = {deflated};
  for (std::size_t i = 1; i < 30; ++i)
    thirty.push_back(named(deflated, "a" + std::to_string(i), 0));
  // The entry that wrote the stream is refused along with the 29 that point at it, since its space
  // is no longer its own.
  cases.push_back(
      {"one stream named thirty times", testing::make_zip(thirty), Expected(30, kOverlap)});
  std::vector<EntrySpec> four(4, bzipped);
  for (std::size_t i = 1; i < 4; ++i) four[i].same_data_as = 0;
  cases.push_back(
      {"a bzip2 entry listed four times", testing::make_zip(four), Expected(4, kOverlap)});
  // The stored entry lies between the two that share, and must stay readable: a refusal must not
  // spread to entries with their own bytes.
  std::array shared_and_own = {deflated, stored, named(deflated, "c.bson", 0)};
  cases.push_back({"an entry of its own beside two shared ones", testing::make_zip(shared_and_own),
                   Expected{kOverlap, std::nullopt, kOverlap}});

  // Both names are six bytes long, which gives two directory records of equal size, as the offsets
  // and the rotation below need.
  std::array pair = {stored, named(stored, "t.bson")};
  const Bytes good = testing::make_zip(pair);
  const std::size_t directory = read32(good, good.size() - 22 + 16);
  Bytes into_next = good;  // the first entry's data reaches into the second's local header
  // Field 20 is the compressed size, raised from 11 to 12. The first entry's data starts at 30 + 6
  // = 36 and used to end at 47, where the second local header begins, so it now takes one byte of
  // it.
  overwrite32(into_next, directory + 20, read32(good, directory + 20) + 1);
  cases.push_back({"data reaching into the next entry", into_next, Expected{kOverlap, {}}});
  Bytes pushed = good;  // a longer extra field in the local header moves the data over the next
  // Byte 28 is the low byte of the first local header's extra length. Four more bytes there move
  // the data from 36..47 to 40..51, though the directory is unchanged, so the bounds have to take
  // the local header into account.
  pushed[28] = 4;
  cases.push_back(
      {"local header pushing its data over the next entry", pushed, Expected{kOverlap, {}}});
  Bytes into_directory = good;
  // The second entry's data ends where the directory starts, so a single byte more crosses into
  // it.
  overwrite32(into_directory, directory + record + 20, read32(good, directory + record + 20) + 1);
  cases.push_back(
      {"data reaching into the central directory", into_directory, Expected{{}, kOverlap}});
  Bytes reordered = good;
  // Swaps the two directory records and leaves the local headers and data in place; both entries
  // must still read back.
  std::rotate(reordered.begin() + static_cast<long>(directory),
              reordered.begin() + static_cast<long>(directory + record),
              reordered.begin() + static_cast<long>(directory + 2 * record));
  cases.push_back({"directory in another order than the data", reordered, Expected(2)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = testing::open_bytes(c.bytes);
    ASSERT_TRUE(archive.has_value()) << describe(archive.error());
    ASSERT_EQ(archive->size(), c.expected.size());
    for (std::size_t i = 0; i < archive->size(); ++i) {
      SCOPED_TRACE(archive->entry(i).name);
      auto back = testing::read_entry(*archive, i);
      // Success becomes an empty optional, so one comparison covers entries that must read and
      // entries that must be refused, along with the reason.
      EXPECT_EQ(back.has_value() ? std::nullopt : std::optional(back.error()), c.expected[i]);
    }
  }
}

// The sink accepts the first chunk and refuses the second. Exactly two calls show that no chunk
// follows a refusal; the 500,000 bytes must arrive in more than one chunk for the test to get that
// far.
TEST(Entries, SinkRefusalStopsTheEntry) {
  std::array specs = {
      testing::with_method(Method::kZstd, "x.bson", testing::sample_data(500'000, 4))};
  Bytes bytes = testing::make_zip(specs);
  auto archive = testing::open_bytes(bytes);
  ASSERT_TRUE(archive.has_value());
  int calls = 0;
  auto result = archive->extract(0, [&](std::span<const std::uint8_t>) { return ++calls < 2; });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), EntryError::kSinkFailed);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace zip
