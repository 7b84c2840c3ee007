#pragma once
// The chain-dump bootstrap of a node that joins a network with a chain: the working files of an
// earlier run cleared, a relay known, the current dump asked for, downloaded, extracted and
// restored collection by collection into the chain database.
//
// Every path below lies in the node's working folder (BootstrapSettings::working_folder), never
// in the process's current folder, and nothing outside it is deleted. Steps, in order, each
// failure ending the bootstrap with its text:
// 1. the folder "etc" is deleted with everything in it ("Failed to delete etc folder"; a missing
//    one is no error);
// 2. entries of the working folder whose names begin with "Marrowvale" and end with ".zip"
//    (byte for byte) are deleted ("Failed to delete existing zip file"); an unlistable folder
//    is skipped;
// 3. "relay" must hold a document ("Find Relay Document Problem-(generator/relay 69)" when the
//    query fails, "There is no any Relay in Database!" when it is empty);
// 4. GET service_url + "/jrpc/lblockchain" ("Failed to connect to blockchain endpoint" without a
//    reply), its body read as MakeZipRes ("Failed to parse blockchain response", also for a body
//    longer than kDumpInfoBodyLimit). Its `zip_name` names a file, so it must be an archive name
//    (is_archive_name): any other is refused with "Failed to parse blockchain response" before
//    any file is touched;
// 5. the archive downloaded from service_url + "/downloads/" + zip_name into kDownloadFolder +
//    zip_name, a folder of its own that step 1 clears, so that no name the service gives can
//    replace another file ("Failed to download blockchain: " + the download's own text, so that a
//    service's refusal is seen with its status and reason), taking no more than
//    dump_max_download_bytes and the disk's free space less kFreeSpaceMargin allow;
// 6. extracted into "etc/dump/" + stem + "/Marrowvale", the stem being zip_name without every
//    trailing ".zip" (extract_zip's texts, unchanged; an entry that failed fails the bootstrap,
//    so an incomplete dump is never restored);
// 7. every collection file of that folder restored (see dump_restore.hpp).
// Nothing is removed afterwards: the next bootstrap clears it.
//
// Blocking (file work, HTTP, the restore tool): the handshake sync runs it off the coroutine
// threads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/base/event_sink.hpp"
#include "src/base/settings.hpp"

namespace node {

inline constexpr std::string_view kDeleteEtcFailed = "Failed to delete etc folder";
inline constexpr std::string_view kDeleteZipFailed = "Failed to delete existing zip file";
inline constexpr std::string_view kFindRelayFailed =
    "Find Relay Document Problem-(generator/relay 69)";
inline constexpr std::string_view kNoRelay = "There is no any Relay in Database!";
inline constexpr std::string_view kConnectFailed = "Failed to connect to blockchain endpoint";
inline constexpr std::string_view kParseFailed = "Failed to parse blockchain response";
inline constexpr std::string_view kDownloadFailed = "Failed to download blockchain";
// A MakeZipRes is three short texts: a longer reply is refused before it is held.
inline constexpr std::size_t kDumpInfoBodyLimit = 64 * 1024;

struct BootstrapSettings {
  std::string service_url;   // the makers' web service, without a trailing "/"
  std::string database_uri;  // handed to the restore tool
  std::chrono::milliseconds request_timeout{30'000};         // the dump information request
  std::chrono::milliseconds stall_timeout{30'000};           // the download, between two bytes
  std::chrono::milliseconds restore_time_limit{600'000};     // each run of the restore tool
  std::chrono::milliseconds download_time_limit{7'200'000};  // the download, whole
  std::uint64_t dump_max_output_bytes = base::kDumpMaxOutputBytes;      // the extraction's limit
  std::uint64_t dump_max_download_bytes = base::kDumpMaxDownloadBytes;  // the download's
  std::filesystem::path working_folder{};  // absolute; empty: the current folder
  // How long the handshake sync's steps wait for a database that does not answer
  // (database_wait.hpp); 0: none.
  std::chrono::milliseconds db_outage_limit{0};
};

inline constexpr std::string_view kDownloadFolder = "etc/download/";

// A name that can be used as a file of a folder and nothing else.
bool is_plain_file_name(std::string_view name);
// A plain file name ending in ".zip" whose stem is a plain file name too (so that the
// extraction folder named after it stays where it belongs).
bool is_archive_name(std::string_view name);
// zip_name without every trailing ".zip".
std::string dump_stem(std::string_view zip_name);
// Whether an entry of the working folder is an archive of an earlier run.
bool is_old_archive(std::string_view name);

std::expected<void, std::string> bootstrap_from_dump(const mongo::Database& db,
                                                     base::EventSink& sink,
                                                     const BootstrapSettings& settings);

}  // namespace node
