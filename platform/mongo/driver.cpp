#include "platform/mongo/driver.hpp"

#include <mongoc/mongoc.h>

#include <string_view>

namespace mongo {
namespace {

// A closing client asks the server to end its sessions; a server without that command (the
// development database) refuses it, and a server gone meanwhile does not answer. Either way the
// server ends the sessions itself when they time out, so the warning asks nothing of a person.
bool ending_sessions_failed(std::string_view message) {
  return message.starts_with("Couldn't send \"endSessions\"");
}

// The driver's own log goes to standard error; below warnings it reports every failed server
// probe, which is what a missing server does many times a second.
void log_warnings_and_worse(mongoc_log_level_t level, const char* domain, const char* message,
                            void* data) {
  if (level <= MONGOC_LOG_LEVEL_WARNING && !ending_sessions_failed(message)) {
    mongoc_log_default_handler(level, domain, message, data);
  }
}

struct DriverGuard {
  DriverGuard() {
    mongoc_log_set_handler(log_warnings_and_worse, nullptr);
    mongoc_init();
  }
  ~DriverGuard() { mongoc_cleanup(); }
  DriverGuard(const DriverGuard&) = delete;
  DriverGuard& operator=(const DriverGuard&) = delete;
};

}  // namespace

void ensure_driver() {
  static const DriverGuard guard;
}

}  // namespace mongo
