/*
 * Unpacks an archive into a single folder, placing each file directly under the target by its last
 * name component. It goes over the entries twice with the same filter: first to add up the
 * declared sizes and refuse an archive that exceeds the allowance before any entry is written,
 * then to write them. Each entry goes through a staged file that is committed only once it is
 * complete. A failed entry does not stop the others, but it makes the whole extraction fail.
 */
#include "src/node/bootstrap/extract_zip.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/zip/archive.hpp"
#include "src/node/bootstrap/staged_file.hpp"
#include "src/node/bootstrap/zip_entry_rules.hpp"
#include "src/node/bootstrap/zip_texts.hpp"

namespace node {
namespace {

void status(base::EventSink& sink, std::string_view head, std::string_view tail = {}) {
  std::string text(head);
  text += tail;
  sink.emit_text("status", std::move(text));
}

// Writes the entry to `output` through a staged file; the reason when it could not.
std::expected<void, std::string> write_entry(const zip::Archive& archive, std::size_t index,
                                             const std::filesystem::path& output) {
  std::error_code error;
  std::filesystem::create_directories(output.parent_path(), error);
  if (error) return std::unexpected("cannot create folder: " + error.message());
  auto staged = StagedFile::create(output.parent_path());
  if (!staged) return std::unexpected("cannot create file: " + staged.error().message());

  // The archive reports a refused chunk only as kSinkFailed, so the handler keeps the system's
  // reason here for the message below.
  std::error_code write_error;
  auto extracted = archive.extract(index, [&](std::span<const std::uint8_t> chunk) {
    auto written = staged->write(chunk);
    if (!written) write_error = written.error();
    return written.has_value();
  });
  if (!extracted) {
    if (extracted.error() == zip::EntryError::kSinkFailed) {
      return std::unexpected("cannot write file: " + write_error.message());
    }
    return std::unexpected(std::string(zip::describe(extracted.error())));
  }
  // The commit is reached only after a full extraction, so a broken entry returns above without
  // being put at `output`.
  if (auto committed = staged->commit(output); !committed) {
    return std::unexpected("cannot replace file: " + committed.error().message());
  }
  return {};
}

// Entries that reach "Extracting file: ": decodable files, neither folders nor links.
bool is_extractable(const zip::Archive& archive, std::size_t index) {
  const zip::Entry& entry = archive.entry(index);
  return archive.check(index) && !is_folder_name(entry.name) && !is_unix_symlink(entry);
}

// The sizes declared by the entries that are to be written, the sum held at the largest value
// rather than wrapped.
std::uint64_t declared_output(const zip::Archive& archive) {
  std::uint64_t total = 0;
  for (std::size_t index = 0; index < archive.size(); ++index) {
    // These are the tests the writing loop applies, so the sum covers what it will try to write;
    // change both together. Two entries with the same last component count twice, though they
    // share one output path.
    if (!is_extractable(archive, index) || !last_component(archive.entry(index).name)) continue;
    const std::uint64_t size = archive.entry(index).uncompressed_size;
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    // Comparing with the room left avoids the overflow itself: at 10 below the maximum, a size of
    // 20 gives the maximum, where a plain sum would wrap to 9 and pass the limit.
    total = size > kMost - total ? kMost : total + size;
  }
  return total;
}

std::optional<std::uint64_t> available_space(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  // No value means the space is unknown, which output_allowance treats differently from a full
  // disk.
  if (error) return std::nullopt;
  return space.available;
}

}  // namespace

// With a maximum of 1000 and a margin of 200, 900 bytes available allow 700, 5000 allow 1000, and
// 150 allow 0. When the space is unknown, the maximum alone applies.
std::uint64_t output_allowance(const OutputLimit& limit, std::optional<std::uint64_t> available) {
  if (!available) return limit.max_bytes;
  // The values are unsigned, so subtracting a margin larger than the free space would wrap to a
  // huge allowance.
  const std::uint64_t usable =
      *available > limit.free_space_margin ? *available - limit.free_space_margin : 0;
  return std::min(limit.max_bytes, usable);
}

// The space is read at each call, so the extraction's allowance already reflects the downloaded
// archive on the same disk.
std::uint64_t allowance_at(const OutputLimit& limit, const std::filesystem::path& folder) {
  return output_allowance(limit, available_space(folder));
}

std::expected<void, std::string> extract_zip(std::string_view archive_path,
                                             std::string_view target_folder, base::EventSink& sink,
                                             const OutputLimit& limit) {
  status(sink, kExtractingZip, archive_path);
  std::filesystem::path target(target_folder);
  std::error_code error;
  std::filesystem::create_directories(target, error);
  if (error) return std::unexpected(std::string(kCreateOutputDirectoryFailed));

  auto source = zip::FileSource::open(std::filesystem::path(archive_path));
  if (!source) return std::unexpected(std::string(kOpenZipFailed));
  auto archive = zip::Archive::read(std::make_unique<zip::FileSource>(std::move(*source)));
  if (!archive) return std::unexpected(std::string(kInvalidZipFormat));

  const std::uint64_t declared = declared_output(*archive);
  const std::uint64_t allowance = allowance_at(limit, target);
  // A sum equal to the allowance is accepted.
  if (declared > allowance) {
    return std::unexpected(std::string(kTooLarge) + std::to_string(declared) +
                           std::string(kDeclaredBytes) + std::to_string(allowance) +
                           std::string(kAllowedBytes));
  }

  bool any_failed = false;
  for (std::size_t index = 0; index < archive->size(); ++index) {
    const zip::Entry& entry = archive->entry(index);
    // Entries passed over here give no status and do not count as failed.
    if (!is_extractable(*archive, index)) continue;
    status(sink, kExtractingFile, entry.name);
    auto component = last_component(entry.name);
    if (!component) continue;
    std::filesystem::path output = target / *component;
    status(sink, kExtractingTo, output.string());
    if (auto written = write_entry(*archive, index, output); !written) {
      status(sink, kEntryFailed, entry.name + " (" + written.error() + ")");
      any_failed = true;
    }
  }
  // The files that did succeed stay in the target folder; the error is what keeps
  // bootstrap_from_dump from restoring them.
  if (any_failed) return std::unexpected(std::string(kEntriesFailed));
  status(sink, kZipExtracted);
  return {};
}

}  // namespace node
