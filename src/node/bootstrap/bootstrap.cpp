/*
 * Runs the bootstrap as a chain of steps that each return a value or an error text, the first
 * error ending the run. The archive name the service answers with drives the rest: it builds the
 * download URL, the path of the archive and the name of the extraction folder, so it is checked
 * before it is used. The relay check comes before any request, and the local clean-up before both.
 * Only an index failure after a good restore is logged instead of returned.
 */
#include "src/node/bootstrap/bootstrap.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/http/client.hpp"
#include "src/base/write_log.hpp"
#include "src/node/bootstrap/dump_download.hpp"
#include "src/node/bootstrap/dump_restore.hpp"
#include "src/node/bootstrap/extract_zip.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/records/service_json.hpp"
#include "src/store/indexes.hpp"
#include "src/store/relays.hpp"

namespace node {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

std::expected<void, std::string> clear_earlier_run(const fs::path& work) {
  std::error_code error;
  // remove_all reports no error for a missing path, so a first run passes here.
  fs::remove_all(work / "etc", error);
  if (error) return fail(kDeleteEtcFailed);
  // An empty path cannot be listed, so "." stands in for it; the removal below still works, as an
  // empty path joined with a name is just the name.
  fs::directory_iterator entries(work.empty() ? fs::path(".") : work, error);
  if (error) return {};
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!is_old_archive(name)) continue;
    // remove answers false without an error when nothing was there to delete, so an entry that
    // vanished since the listing also counts as a failure.
    if (!fs::remove(work / name, error) || error) return fail(kDeleteZipFailed);
  }
  return {};
}

std::expected<void, std::string> relay_known(const mongo::Database& db) {
  auto found = store::holds_any_relay(db, store::RelayList::kInUse);
  if (!found) return fail(kFindRelayFailed);
  if (!*found) return fail(kNoRelay);
  return {};
}

std::expected<std::string, std::string> current_zip_name(const BootstrapSettings& settings) {
  http::RequestOptions options;
  options.timeout = settings.request_timeout;
  options.body_limit = kDumpInfoBodyLimit;
  auto reply = http::get(settings.service_url + "/jrpc/lblockchain", options);
  // A body too long to be a MakeZipRes came as a reply: it is an unreadable one.
  if (!reply) {
    return fail(reply.error().kind == http::ErrorKind::kTooLarge ? kParseFailed : kConnectFailed);
  }
  auto info = records::decode_make_zip_res(reply->body);
  // Past this check the name can hold no separator, so joined to a folder it names an entry of
  // that folder.
  if (!info || !is_archive_name(info->zip_name)) return fail(kParseFailed);
  return info->zip_name;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  // "." and ".." consist of allowed characters, so the character test alone would let them
  // through.
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

bool is_archive_name(std::string_view name) {
  // The stem needs its own test because cutting the suffix can uncover a special name: "...zip" is
  // a plain file name, but its stem is "..", which would move the extraction folder up from
  // "etc/dump/". ".zip" fails too, its stem being empty.
  return is_plain_file_name(name) && name.ends_with(".zip") && is_plain_file_name(dump_stem(name));
}

std::string dump_stem(std::string_view zip_name) {
  while (zip_name.ends_with(".zip")) zip_name.remove_suffix(4);
  return std::string(zip_name);
}

bool is_old_archive(std::string_view name) {
  return name.starts_with("Marrowvale") && name.ends_with(".zip");
}

std::expected<void, std::string> bootstrap_from_dump(const mongo::Database& db,
                                                     base::EventSink& sink,
                                                     const BootstrapSettings& settings) {
  const fs::path& work = settings.working_folder;
  if (auto cleared = clear_earlier_run(work); !cleared) return cleared;
  if (auto relay = relay_known(db); !relay) return relay;
  auto zip_name = current_zip_name(settings);
  if (!zip_name) return std::unexpected(zip_name.error());
  // The literal must not begin with "/": joining an absolute path would discard the working
  // folder.
  const fs::path folder = work / ("etc/dump/" + dump_stem(*zip_name) + "/Marrowvale");
  const fs::path archive = work / kDownloadFolder / *zip_name;

  // A folder that cannot be made shows as the download's "Cannot create file".
  std::error_code error;
  // The folder has to exist before the allowance is worked out, since free space cannot be read
  // for a missing path and the limit would then be the configured maximum alone.
  fs::create_directories(archive.parent_path(), error);
  const std::uint64_t download_allowance =
      allowance_at({.max_bytes = settings.dump_max_download_bytes}, archive.parent_path());
  auto downloaded =
      download_file(settings.service_url + "/downloads/" + *zip_name, archive.string(), sink,
                    {std::chrono::milliseconds(10'000), settings.stall_timeout,
                     settings.download_time_limit, download_allowance});
  if (!downloaded) return fail(std::string(kDownloadFailed) + ": " + downloaded.error());
  auto extracted = extract_zip(archive.string(), folder.string(), sink,
                               {.max_bytes = settings.dump_max_output_bytes});
  if (!extracted) return extracted;

  // The restore joins the current folder with each file, which leaves an absolute path unchanged.
  // The call also resets `error`, so an earlier create_directories failure does not show up here.
  const fs::path dump_folder = fs::absolute(folder, error);
  if (error) return fail(kNoCurrentDirectory);
  auto restored = restore_dump_folder(
      {settings.database_uri, db.name(), settings.restore_time_limit}, dump_folder, sink);
  // The restore replaced the collections whole, and their indexes with them. Without the
  // indexes the chain still works, only its queries slow down: that is no failed bootstrap.
  if (restored) {
    if (auto indexed = store::create_chain_indexes(db); !indexed) {
      base::write_log(std::string(texts::kBlockIndex) + indexed.error().text);
    }
  }
  return restored;
}

}  // namespace node
