/*
 * Finds a newer release and puts it in place of the configured program file. check fetches the
 * manifest, compares versions and returns an Update, which the caller hands to
 * download_and_install. There the HTTP client drives two handlers that share the staged file, the
 * announced length and a failure text. After the download the file is sealed, its signature
 * verified and the result installed, in that order, because verification reads the sealed file and
 * not the chunks as they arrived.
 */
#include "platform/updater/updater.hpp"

#include <sys/stat.h>

#include <boost/json.hpp>
#include <charconv>
#include <mutex>

#include "platform/crypto/blake2b.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/staged_package.hpp"

namespace updater {
namespace {

const boost::json::string* text_at(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value == nullptr ? nullptr : value->if_string();
}

// Held by the one installation that runs at a time in the process.
std::mutex& installation_lock() {
  static std::mutex lock;
  return lock;
}

std::string too_large(std::uint64_t limit) {
  return std::string(errors::kTooLarge) + std::to_string(limit) + " bytes";
}

// The program's permissions, for the file that replaces it.
mode_t program_mode(const std::string& program) {
  struct stat info {};
  // The mask drops the file type bits, so a mode of 0100750 gives 0750. When the program file
  // cannot be examined, 0755 is used.
  return ::stat(program.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Everything from the first '-' or '+' goes, so v1.2.3-rc.1 is read as 1.2.3 and compares equal
  // to it.
  text = text.substr(0, text.find_first_of("-+"));
  Version version;
  unsigned* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto end = text.find('.');
    if ((i < 2) == (end == std::string_view::npos)) return std::nullopt;
    const std::string_view part = text.substr(0, end);
    // from_chars accepts no sign or leading space and reports overflow; comparing stop with the
    // part's end refuses trailing characters, as in 3x.
    const auto [stop, fault] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
    if (part.empty() || fault != std::errc() || stop != part.data() + part.size()) {
      return std::nullopt;
    }
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return version;
}

std::expected<std::optional<Update>, std::string> check(const UpdaterConfig& config) {
  // A manifest is a version, notes and one signed URL per platform: a megabyte is ample.
  http::RequestOptions manifest_options;
  manifest_options.body_limit = 1024 * 1024;
  const auto reply = http::get(config.endpoint, manifest_options);
  if (!reply) return std::unexpected(reply.error().text);
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(std::string(errors::kManifestStatus) + std::to_string(reply->status));
  }
  boost::system::error_code fault;
  const boost::json::value manifest = boost::json::parse(reply->body, fault);
  const auto* object = manifest.if_object();
  const auto* version_text = object == nullptr ? nullptr : text_at(*object, "version");
  const auto version = version_text == nullptr ? std::nullopt : parse_version(*version_text);
  // Broken JSON, a document that is not an object and an unusable version all end here, so object
  // and version_text are non-null below.
  if (fault || !version) return std::unexpected(std::string(errors::kBadManifest));
  if (*version <= config.current) return std::optional<Update>();

  const auto* platforms = object->if_contains("platforms");
  const auto* entry = platforms == nullptr || !platforms->is_object()
                          ? nullptr
                          : platforms->as_object().if_contains(config.target);
  // A release without a package for this target is no update, while an entry without its url is an
  // error.
  if (entry == nullptr || !entry->is_object()) return std::optional<Update>();
  const auto* url = text_at(entry->as_object(), "url");
  if (url == nullptr) return std::unexpected(std::string(errors::kBadManifest));
  Update update;
  update.version = std::string(*version_text);
  update.url = std::string(*url);
  if (const auto* signature = text_at(entry->as_object(), "signature")) {
    update.signature = std::string(*signature);
  }
  if (const auto* notes = text_at(*object, "notes")) update.notes = std::string(*notes);
  return std::optional<Update>(std::move(update));
}

std::expected<void, std::string> download_and_install(const UpdaterConfig& config,
                                                      const Update& update, const OnChunk& on_chunk,
                                                      const std::function<void()>& on_finish) {
  // Declared before staged and so destroyed after it: the staged file's cleanup still runs under
  // the lock.
  const std::lock_guard one_at_a_time(installation_lock());
  auto staged = StagedPackage::create(config.program_path);
  if (!staged) return std::unexpected(staged.error());
  std::optional<std::string> failure;
  std::optional<std::uint64_t> total;

  http::DownloadHandlers handlers;
  handlers.on_head = [&](const http::ReplyHead& head) {
    if (head.status < 200 || head.status > 299) {
      // Only recorded here; on_chunk then stops at the first chunk, so an error page is not
      // written to the staged file.
      failure = std::string(errors::kDownloadStatus) + std::to_string(head.status);
    }
    total = head.content_length;
  };
  handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) {
    if (failure) return false;
    if (auto written = staged->write(chunk); !written) {
      failure = written.error();
      return false;
    }
    on_chunk(chunk.size(), total);
    return true;
  };
  // The client refuses a package past the limit, announced or received.
  http::RequestOptions options = config.options;
  options.body_limit = static_cast<std::size_t>(config.max_package_bytes);
  const auto downloaded = http::download(update.url, handlers, options);
  // Checked before the client's own result, so that the cause recorded by a handler is reported.
  // This also catches a bad status whose reply had no body.
  if (failure) return std::unexpected(*failure);
  if (!downloaded && downloaded.error().kind == http::ErrorKind::kTooLarge) {
    return std::unexpected(too_large(config.max_package_bytes));
  }
  if (!downloaded) return std::unexpected(downloaded.error().text);
  if (auto sealed = staged->seal(program_mode(config.program_path)); !sealed) return sealed;
  // Marks the end of the download only: the signature checks and the installation follow and can
  // still fail.
  on_finish();

  // Nothing is installed that the configured key has not signed.
  if (update.signature.empty()) return std::unexpected(std::string(errors::kUnsigned));
  const auto key = read_public_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  const auto signature = read_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  const auto package = staged->map();
  if (!package) return std::unexpected(package.error());
  // The signature tells whether it covers the package's BLAKE2b-512 digest or the bytes
  // themselves. The digest is a temporary that lives until this whole initializer is evaluated, so
  // it outlasts the verify call.
  const auto verified =
      signature->prehashed
          ? verify(*key, *signature, crypto::ByteView(crypto::blake2b_512(package->bytes())))
          : verify(*key, *signature, package->bytes());
  if (!verified) return verified;
  return staged->install_as(config.program_path);
}

}  // namespace updater
