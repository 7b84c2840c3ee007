/*
 * Checks that a Linux machine already has what the program needs and installs nothing.
 * check_on_linux asks the probe for an answer from the database, then looks for mongorestore; the
 * first miss ends the process through fail, so kInstalled is sent only when both are there.
 * mongodb_download supplies the real host, log and ping.
 */
#include "src/app/mongodb_install.hpp"
#include "src/app/mongodb_install_failure.hpp"
#include "src/base/write_log.hpp"
#include "src/store/db.hpp"

namespace app::mongodb {

void check_on_linux(const Roads& roads, const InstallerSettings& settings,
                    const DatabaseProbe& probe) {
  if (auto answered = probe(settings.database_uri); !answered) {
    fail(roads,
         "MongoDB server is not answering at " + settings.database_uri + ": " + answered.error());
  }
  if (!roads.host.find_program("mongorestore")) {
    fail(roads, "mongorestore was not found on the search path");
  }
  roads.events.emit_text("mongodb", std::string(kInstalled));
}

InstallerSettings installer_settings(const base::Settings& settings) {
  return {settings.mongodb_download_site, settings.mongodb_server_sha256,
          settings.mongodb_tools_sha256, settings.database_uri};
}

void mongodb_download(base::EventSink& events, const InstallerSettings& settings) {
  const Roads roads{host::system_host(), events, base::write_log};
  check_on_linux(roads, settings, store::ping_server);
}

}  // namespace app::mongodb
