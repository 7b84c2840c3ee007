#pragma once
// The restore of the extracted chain dump into the local database with the restore tool
// `mongorestore`, found on the search path, one collection file at a time.
//
// restore_bson_file: "Running mongorestore command..."; the file's absolute path (the current
// folder joined with it) as "Using absolute path: " + path; the tool run with exactly
// "--uri" URI "--collection" C "--db" D "--drop" PATH, standard input closed and both outputs
// captured; exit code 0: "Successfully restored BSON file". Failures: "Failed to get current
// directory", "Invalid path" (a path that is no UTF-8 text; nothing is started), "Failed to
// execute mongorestore command" (the tool cannot be started, or does not exit within the limit
// and is killed), "Failed to restore BSON file" (any other exit; the tool's standard error goes
// to the log as one line).
//
// restore_dump_folder: "Inserting BSON files from: " + folder; each entry of the folder, in the
// order the file system lists them: "Found file: " + name, and for a collection's file
// (store::is_collection_file, a name ending in ".bson") "Processing BSON file: " + path, the
// restore into the collection it replaces (store::restored_collection), then "Inserted BSON file: "
// + name, or "Error inserting BSON file: " + text and the end with that text. A folder that cannot
// be listed: "Error reading directory: " + reason and "Failed to read directory contents"; no
// collection file: "No BSON files found in the extracted directory"; else "Blockchain inserted to
// mongodb successfully.".
//
// Blocking: callers run these off the coroutine threads.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/event_sink.hpp"

namespace node {

inline constexpr std::string_view kRestoreProgram = "mongorestore";
inline constexpr std::string_view kNoCurrentDirectory = "Failed to get current directory";
inline constexpr std::string_view kInvalidPath = "Invalid path";
inline constexpr std::string_view kExecuteFailed = "Failed to execute mongorestore command";
inline constexpr std::string_view kRestoreFailed = "Failed to restore BSON file";
inline constexpr std::string_view kReadDirectoryFailed = "Failed to read directory contents";
inline constexpr std::string_view kNoBsonFiles = "No BSON files found in the extracted directory";
inline constexpr std::string_view kInserted = "Blockchain inserted to mongodb successfully.";

struct RestoreTarget {
  std::string database_uri;                       // the node's database server
  std::string database_name;                      // the chain database's name
  std::chrono::milliseconds time_limit{600'000};  // for each run of the tool
};

// The tool's arguments for one file, in their fixed order.
std::vector<std::string> restore_arguments(const RestoreTarget& target, std::string_view collection,
                                           const std::string& absolute_path);

std::expected<void, std::string> restore_bson_file(const RestoreTarget& target,
                                                   const std::filesystem::path& file,
                                                   std::string_view collection,
                                                   base::EventSink& sink);

std::expected<void, std::string> restore_dump_folder(const RestoreTarget& target,
                                                     const std::filesystem::path& folder,
                                                     base::EventSink& sink);

}  // namespace node
