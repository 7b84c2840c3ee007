/*
 * Walks the dump folder and runs mongorestore once for each collection file, one after another.
 * The file name decides whether an entry is restored and into which collection. The first failure
 * ends the walk and nothing is rolled back, so collections restored before it stay replaced.
 * Progress goes to the sink as status texts, while the tool's own error output goes to the log
 * alone.
 */
#include "src/node/bootstrap/dump_restore.hpp"

#include "platform/host/process.hpp"
#include "src/base/write_log.hpp"
#include "src/store/dump_files.hpp"
#include "src/store/utf8.hpp"

namespace node {
namespace {

void status(base::EventSink& sink, std::string text) {
  sink.emit_text("status", std::move(text));
}

bool is_text(const std::string& bytes) {
  return store::valid_utf8(bytes.data(), bytes.size());
}

// The tool's output as text: each byte that starts no valid sequence becomes U+FFFD.
std::string as_text(const std::string& bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // The length is only a guess from the lead byte; a stray continuation byte gets 2 here and is
    // left to the validation to reject.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The bounds test must come first, or a sequence cut off at the end would be read past the
    // string.
    if (at + length <= bytes.size() && store::valid_utf8(bytes.data() + at, length)) {
      text.append(bytes, at, length);
      at += length;
    } else {
      text += "\xEF\xBF\xBD";
      // Moving on by one byte, not by the guessed length, keeps valid text after a bad byte: "a",
      // 0xFF, "b" becomes "a", U+FFFD, "b".
      ++at;
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> restore_arguments(const RestoreTarget& target, std::string_view collection,
                                           const std::string& absolute_path) {
  // `--drop` has the tool drop the collection before loading it, so documents missing from the
  // dump do not survive beside the restored ones.
  return {"--uri", target.database_uri,  "--collection", std::string(collection),
          "--db",  target.database_name, "--drop",       absolute_path};
}

std::expected<void, std::string> restore_bson_file(const RestoreTarget& target,
                                                   const std::filesystem::path& file,
                                                   std::string_view collection,
                                                   base::EventSink& sink) {
  status(sink, "Running mongorestore command...");
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  if (error) return std::unexpected(std::string(kNoCurrentDirectory));
  const std::filesystem::path absolute = current / file;
  const std::string path = absolute.string();
  status(sink, "Using absolute path: " + path);
  if (!is_text(path)) return std::unexpected(std::string(kInvalidPath));
  auto run = host::run_process({std::string(kRestoreProgram),
                                restore_arguments(target, collection, path),
                                {},
                                target.time_limit});
  if (!run) return std::unexpected(std::string(kExecuteFailed));
  if (run->exit_code != 0) {
    base::write_log(as_text(run->standard_error));
    return std::unexpected(std::string(kRestoreFailed));
  }
  status(sink, "Successfully restored BSON file");
  return {};
}

std::expected<void, std::string> restore_dump_folder(const RestoreTarget& target,
                                                     const std::filesystem::path& folder,
                                                     base::EventSink& sink) {
  status(sink, "Inserting BSON files from: " + folder.string());
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) {
    status(sink, "Error reading directory: " + error.message());
    return std::unexpected(std::string(kReadDirectoryFailed));
  }
  bool found = false;
  for (const auto& entry : entries) {
    std::string name = entry.path().filename().string();
    // A name that is not text is emptied, so it is reported as blank and then skipped for lacking
    // the ".bson" ending.
    if (!is_text(name)) name.clear();
    status(sink, "Found file: " + name);
    if (!store::is_collection_file(name)) continue;
    // Restoring such a file would drop what the node itself stored there. The skip comes before
    // `found` is set, so a folder holding only these files still ends with kNoBsonFiles.
    if (store::is_node_own_collection(store::restored_collection(name))) {
      base::write_log("Dump file left out, the node keeps that collection itself: " + name);
      continue;
    }
    found = true;
    status(sink, "Processing BSON file: " + entry.path().string());
    if (auto restored =
            restore_bson_file(target, entry.path(), store::restored_collection(name), sink);
        !restored) {
      status(sink, "Error inserting BSON file: " + restored.error());
      return restored;
    }
    status(sink, "Inserted BSON file: " + name);
  }
  if (!found) return std::unexpected(std::string(kNoBsonFiles));
  status(sink, std::string(kInserted));
  return {};
}

}  // namespace node
