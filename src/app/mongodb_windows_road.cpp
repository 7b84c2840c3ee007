/*
 * Brings the MongoDB server and its tools onto a Windows machine and puts the tools' folder on the
 * PATH. install_on_windows drives the steps in order: working folder, server, tools, PATH, closing
 * event; a part whose folder already exists is not fetched again. Both installers come through
 * download_installer, which has to return before either is started, since it checks the SHA-256. A
 * step that fails calls fail, which does not return, so the code after each check can take success
 * for granted. An unreadable machine PATH is milder: only this process's copy is then changed.
 */
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/crypto/digest_stream.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/http/client.hpp"
#include "src/app/mongodb_install.hpp"
#include "src/app/mongodb_install_failure.hpp"

namespace app::mongodb {
namespace windows {

// The script names its files by full path, so kServerInstaller has to be the same
// C:\temp\mongodb.msi; change them together. cmd fills in %ERRORLEVEL% when it reads the whole if
// block, after msiexec has ended, so the failure text carries msiexec's own code.
std::string_view install_script() {
  static constexpr std::string_view kScript =
      "\n"
      "@echo off\n"
      "msiexec /l*v \"C:\\temp\\mdbinstall.log\" /qb /i \"C:\\temp\\mongodb.msi\" "
      "ADDLOCAL=ServerService SHOULD_INSTALL_COMPASS=0\n"
      "if %ERRORLEVEL% EQU 0 (\n"
      "    echo MongoDB installation completed successfully > "
      "\"C:\\temp\\mongodb_install_result.txt\"\n"
      ") else (\n"
      "    echo MongoDB installation failed with error code %ERRORLEVEL% > "
      "\"C:\\temp\\mongodb_install_result.txt\"\n"
      "    type \"C:\\temp\\mdbinstall.log\" >> \"C:\\temp\\mongodb_install_result.txt\"\n"
      ")\n";
  return kScript;
}

std::string_view broadcast_script() {
#define MV_INDENT36 "                                    "
  // PowerShell ends a here-string only at a '@ that stands at the very start of its line. That is
  // why the piece before it closes with a bare newline and no MV_INDENT36; indenting that line
  // like the others would make the rest of the script part of $source.
  static constexpr std::string_view kScript =
      "\n" MV_INDENT36 "$source = @'\n" MV_INDENT36
      "using System.Runtime.InteropServices;\n" MV_INDENT36 "public class Win32 {\n" MV_INDENT36
      "    [DllImport(\"user32.dll\", SetLastError = true, CharSet = CharSet.Auto)]\n" MV_INDENT36
      "    public static extern IntPtr SendMessageTimeout(\n" MV_INDENT36
      "        IntPtr hWnd, uint Msg, UIntPtr wParam, string lParam,\n" MV_INDENT36
      "        uint fuFlags, uint uTimeout, out UIntPtr lpdwResult);\n" MV_INDENT36
      "}\n"
      "'@\n" MV_INDENT36 "Add-Type -TypeDefinition $source;\n" MV_INDENT36
      "$HWND_BROADCAST = [IntPtr]0xffff;\n" MV_INDENT36 "$WM_SETTINGCHANGE = 0x1a;\n" MV_INDENT36
      "$result = [UIntPtr]::Zero;\n" MV_INDENT36
      "[Win32]::SendMessageTimeout($HWND_BROADCAST, $WM_SETTINGCHANGE, [UIntPtr]::Zero, "
      "'Environment', 2, 5000, [ref]$result);\n" MV_INDENT36;
#undef MV_INDENT36
  return kScript;
}

}  // namespace windows

namespace {

using namespace windows;

// Text as UTF-8 with every byte that starts no valid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte gives the sequence's length. 0x80 to 0xbf can only continue a sequence, 0xc0
    // and 0xc1 could only start an overlong form, and 0xf5 upwards would pass U+10FFFF, so all of
    // these get 0, which means invalid.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xc2 && lead < 0xe0 ? 2
                               : lead >= 0xe0 && lead < 0xf0 ? 3
                               : lead >= 0xf0 && lead < 0xf5 ? 4
                                                             : 0;
    // A sequence cut off by the end of the input is invalid too; testing this first keeps the loop
    // below from reading past the end.
    bool valid = length != 0 && at + length <= bytes.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      valid = (static_cast<unsigned char>(bytes[at + i]) & 0xc0) == 0x80;
    }
    if (valid && length > 2) {
      const auto second = static_cast<unsigned char>(bytes[at + 1]);
      // Some second bytes have the right form but a forbidden value: after 0xe0 or 0xf0 a low one
      // makes an overlong form, after 0xed a high one makes a surrogate, and after 0xf4 a high one
      // passes U+10FFFF.
      valid = !(lead == 0xe0 && second < 0xa0) && !(lead == 0xed && second >= 0xa0) &&
              !(lead == 0xf0 && second < 0x90) && !(lead == 0xf4 && second >= 0x90);
    }
    if (valid) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append("\xef\xbf\xbd");
      // Only one byte is skipped, so a valid character right after a bad byte is kept. A text
      // ending in the cut-off pair e2 82 gives two U+FFFD, one for each byte.
      ++at;
    }
  }
  return text;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  // Blank or empty text has to leave here, because substr throws when it is given npos as its
  // start.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// The machine PATH from the output of "reg query": the first line holding REG_EXPAND_SZ, after
// it, up to a second one or the line's end.
std::optional<std::string> path_from_reg_output(const std::string& output) {
  // A line "    Path    REG_EXPAND_SZ    C:\Windows;C:\bin" gives "C:\Windows;C:\bin". A value of
  // another type, such as REG_SZ, is not matched and ends as nullopt, which the caller treats as
  // unreadable.
  constexpr std::string_view kType = "REG_EXPAND_SZ";
  const std::string text = utf8_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may have no newline; rest then becomes empty and ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto type = line.find(kType);
    if (type == std::string_view::npos) continue;
    line.remove_prefix(type + kType.size());
    return trimmed(line.substr(0, line.find(kType)));
  }
  return std::nullopt;
}

// The result goes to the page as a bare JSON number, always with one decimal: 38 becomes 38.0.
std::string percent_json(double percent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", percent);
  return text;
}

// Streams the installer at `url` into `path`, sending DlPercent per chunk, and returns only
// when the file is complete, answered 2xx and has the expected SHA-256.
void download_installer(const Roads& roads, const std::string& url, const std::string& path,
                        std::string_view label, const std::string& expected_sha256) {
  const std::string name(label);
  // Shared by both handlers, which only note what went wrong; fail is called once http::download
  // has returned.
  std::optional<std::string> failure;
  std::optional<std::uint64_t> total_bytes;
  double received_bytes = 0;
  bool head_seen = false;
  std::unique_ptr<host::OutputFile> file;
  crypto::Sha256Stream digest;

  http::DownloadHandlers handlers;
  handlers.on_head = [&](const http::ReplyHead& head) {
    head_seen = true;
    if (head.status < 200 || head.status > 299) {
      // An error page saved as the installer would be run as one.
      failure =
          name + " request failed: the server answered with status " + std::to_string(head.status);
      return;
    }
    total_bytes = head.content_length;
    auto created = roads.host.create_file(path);
    if (!created) {
      failure = "File create error for " + name + ": " + created.error();
      return;
    }
    file = std::move(*created);
  };
  handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) {
    // on_head returns nothing and so cannot stop the transfer itself. After a bad status or a file
    // that could not be created, the first chunk is refused here, before file, still null then, is
    // used.
    if (failure) return false;
    if (auto written = file->write(chunk); !written) {
      failure = "Write error for " + name + ": " + written.error();
      return false;
    }
    digest.update(chunk);
    received_bytes += static_cast<double>(chunk.size());
    // Without an announced length (or with a length of 0) there is no percent to tell.
    if (total_bytes && *total_bytes > 0) {
      // Rounded to a whole percent: 1500 of 4000 bytes is 37.5 and is sent as 38.0. Small chunks
      // can therefore send the same figure several times.
      const double percent = std::round(received_bytes / static_cast<double>(*total_bytes) * 100);
      roads.events.emit_event("DlPercent", base::EventPayload::json(percent_json(percent)));
    }
    return true;
  };
  // The installers are a few hundred megabytes: a server sending more sends no installer.
  constexpr std::size_t kInstallerMaxBytes = std::size_t{2} << 30;
  // The body limit is 2,147,483,648 bytes. It is worked out in std::size_t because 2 << 30 does
  // not fit a 32-bit int.
  const http::RequestOptions options{.timeout = std::chrono::milliseconds(0),
                                     .stall_timeout = std::chrono::milliseconds(60'000),
                                     .connect_timeout = std::chrono::milliseconds(10'000),
                                     .body_limit = kInstallerMaxBytes};
  const auto downloaded = http::download(url, handlers, options);
  // Looked at before the download's own result: a refused chunk also cuts the transfer short, and
  // the noted text says why.
  if (failure) fail(roads, *failure);
  if (!downloaded) {
    fail(roads, head_seen ? "Download chunk error for " + name + ": " + downloaded.error().text
                          : name + " request failed: " + downloaded.error().text);
  }
  // on_head has either noted a failure or set file, so file is not null here. The digest was fed
  // from the chunks in memory; the sync brings out write errors that show only when the data goes
  // to disk.
  if (auto synced = file->sync(); !synced) {
    fail(roads, "File sync error for " + name + ": " + synced.error());
  }
  // Closes the file before it is removed below or opened by msiexec.
  file.reset();
  const std::string actual = crypto::hex_encode(digest.finish());
  // The texts are compared exactly, letter case included. An empty expected hash never equals the
  // 64 hex digits of a SHA-256, so without a configured hash nothing gets installed.
  if (actual != expected_sha256) {
    (void)roads.host.remove_file(path);
    fail(roads, name + " installer failed its check: its SHA-256 is " + actual + ", expected " +
                    (expected_sha256.empty() ? std::string("none configured") : expected_sha256));
  }
}

void install_server(const Roads& roads, const InstallerSettings& settings) {
  host::Host& host = roads.host;
  const std::string installer(kServerInstaller);
  if (host.exists(installer)) {
    if (auto removed = host.remove_file(installer); !removed) {
      fail(roads, "Failed to remove existing file: " + removed.error());
    }
  }
  download_installer(roads, settings.download_site + std::string(kServerDownload), installer,
                     "MongoDB", settings.server_sha256);
  auto script = host.create_file(std::string(kInstallScript));
  const auto text = crypto::bytes_of(install_script());
  // Carries the error of a failed creation into the same variable as a failed write, so that one
  // check covers both.
  std::expected<void, std::string> written =
      script ? (*script)->write(text) : std::unexpected(script.error());
  if (!written) fail(roads, "Failed to create installation script: " + written.error());
  // Closes the script, so that its whole text is on file before cmd reads it.
  script->reset();

  auto child = host.start(
      {"cmd", {"/C", std::string(kInstallScript)}, std::string(kWorkingFolder), kNoWindow});
  if (!child) fail(roads, "Failed to start MongoDB installation: " + child.error());
  const auto status = (*child)->wait();
  if (!status) fail(roads, "Failed to wait for MongoDB installation: " + status.error());
  if (*status != 0) fail(roads, "MongoDB installation failed");
}

void install_tools(const Roads& roads, const InstallerSettings& settings) {
  host::Host& host = roads.host;
  const std::string installer(kToolsInstaller);
  if (host.exists(installer)) {
    if (auto removed = host.remove_file(installer); !removed) {
      fail(roads, "Failed to remove existing tools file: " + removed.error());
    }
  }
  download_installer(roads, settings.download_site + std::string(kToolsDownload), installer,
                     "MongoDB Tools", settings.tools_sha256);
  // The log's name is relative, so msiexec writes it into kWorkingFolder, the folder it is started
  // in.
  auto child = host.start({"msiexec",
                           {"/i", installer, "/qb", "/l*v", "toolsinstall.log"},
                           std::string(kWorkingFolder),
                           kNoWindowNewGroup});
  if (!child) {
    fail(roads,
         "Failed to start Tools installation: " + child.error() + ". Please run as administrator.");
  }
  host.pause(std::chrono::seconds(2));
  const auto status = (*child)->wait();
  if (!status) {
    fail(roads, "Failed to wait for Tools installation: " + status.error() +
                    ". Please run as administrator.");
  }
  if (*status != 0) {
    fail(roads, "MongoDB Tools installation failed with exit code: " + std::to_string(*status) +
                    ". Please ensure you're running as administrator.");
  }
}

void put_tools_on_path(const Roads& roads) {
  host::Host& host = roads.host;
  const std::string process_path = host.environment("PATH").value_or("");
  // A plain substring search: the folder counts as present wherever its text occurs in the PATH.
  if (process_path.find(kToolsFolder) != std::string::npos) return;

  std::optional<std::string> system_path;
  const auto reg =
      host.collect({"reg", {"query", std::string(kEnvironmentKey), "/v", "Path"}, {}, 0});
  // A reg that did not start, one that ended with another code and output without the expected
  // type all leave system_path unset.
  if (reg && reg->exit_code == 0) system_path = path_from_reg_output(reg->standard_output);
  if (!system_path) {
    // Writing the process PATH in its place would replace the machine's entries by this
    // process's (the user's included): the machine PATH is left alone, this run still finds
    // the tools.
    roads.log("The machine PATH could not be read; it was left unchanged");
    host.set_environment("PATH", process_path + ";" + std::string(kToolsFolder));
    return;
  }
  if (system_path->find(kToolsFolder) != std::string::npos) return;

  // Built from the machine's value, not the process's, so that the user's own entries do not end
  // up in the machine PATH.
  const std::string combined = *system_path + ";" + std::string(kToolsFolder);
  if (auto written = host.write_machine_environment("Path", combined); !written) {
    fail(roads, "Failed to update PATH environment variable: " + written.error() +
                    ". Please restart your computer and try again.");
  }
  if (auto broadcast = host.collect(
          {"powershell", {"-Command", std::string(broadcast_script())}, {}, kNoWindow});
      !broadcast) {
    fail(roads, "Failed to broadcast environment change: " + broadcast.error() +
                    ". Please restart your computer for the changes to take effect.");
  }
  host.set_environment("PATH", combined);
  roads.events.emit_text("status", std::string(kPathUpdated));
}

}  // namespace

void install_on_windows(const Roads& roads, const InstallerSettings& settings) {
  host::Host& host = roads.host;
  const std::string working_folder(kWorkingFolder);
  if (!host.exists(working_folder)) {
    if (auto created = host.create_folders(working_folder); !created) {
      fail(roads, "Failed to create temp directory: " + created.error());
    }
  }
  // Each part is judged by its folder alone. After a run that failed in the tools step, the next
  // one finds the server's folder and goes on with the tools.
  if (!host.exists(std::string(kServerFolder))) install_server(roads, settings);
  if (!host.exists(std::string(kToolsFolder))) install_tools(roads, settings);
  put_tools_on_path(roads);
  roads.events.emit_text("mongodb", std::string(kInstalled));
}

}  // namespace app::mongodb
