/*
 * Keeps an application to one running copy by means of a lock file and a Unix socket beside it.
 * claim tries the lock: the winner binds the socket, while a loser connects to it, sends its
 * arguments and directory as JSON and closes its writing side. The winner must then call listen
 * and run the main loop, whose callback reads one message per connection until end of file and
 * passes it on. The SingleInstance object owns both descriptors and the loop source, and releases
 * them when destroyed.
 */
#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace shell {
namespace {

// A message larger than this is not a start of ours and is dropped.
constexpr std::size_t kMaxMessage = 1 << 20;

std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::expected<sockaddr_un, std::string> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the array is refused too, because the copy below includes the terminating
  // null byte.
  if (path.size() >= sizeof(address.sun_path))
    return std::unexpected("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer closes its writing side. A read error, which includes an expired receive
// timeout, discards what has arrived, so a partial message is not parsed.
std::optional<std::string> read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kMaxMessage) return std::nullopt;
  }
}

// Owned by the loop source rather than by SingleInstance, so the object can be moved while it is
// listening.
struct Listening {
  int socket_fd;
  std::function<void(SecondStart)> on_second;
};

}  // namespace

std::string to_json(const SecondStart& start) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("args");
  writer.StartArray();
  for (const std::string& arg : start.args)
    writer.String(arg.data(), static_cast<rapidjson::SizeType>(arg.size()));
  writer.EndArray();
  writer.Key("cwd");
  writer.String(start.cwd.data(), static_cast<rapidjson::SizeType>(start.cwd.size()));
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

std::optional<SecondStart> second_start_from_json(std::string_view json) {
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  // The members are checked before they are indexed, because RapidJSON asserts on a missing name.
  // Additional members are ignored.
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("args") || !doc["args"].IsArray() ||
      !doc.HasMember("cwd") || !doc["cwd"].IsString())
    return std::nullopt;
  SecondStart start;
  for (const auto& arg : doc["args"].GetArray()) {
    // One argument that is not a string rejects the whole message rather than shifting the others.
    if (!arg.IsString()) return std::nullopt;
    start.args.emplace_back(arg.GetString(), arg.GetStringLength());
  }
  start.cwd.assign(doc["cwd"].GetString(), doc["cwd"].GetStringLength());
  return start;
}

std::expected<SingleInstance, std::string> SingleInstance::claim(std::string_view app_id,
                                                                 const SecondStart& self) {
  // Read afresh each time: GLib's own answer is fixed at its first call.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string base = std::string(runtime && *runtime ? runtime : g_get_user_runtime_dir()) +
                           "/" + std::string(app_id);
  const std::string lock_path = base + ".lock";
  const auto address = socket_address(base + ".sock");
  if (!address) return std::unexpected(address.error());

  // Close-on-exec matters for the lock: a child program that inherited this descriptor would keep
  // the lock held after this process ended.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected(system_error("cannot open " + lock_path));
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) {
    ::close(lock_fd);
    return std::unexpected(system_error("cannot create socket"));
  }
  // From here on the object owns both descriptors, so every early return below closes them. The
  // role is provisional until the lock has been tried.
  SingleInstance claimed(Role::first, lock_fd, socket_fd);

  // The kernel drops this lock when its holder dies, so a leftover lock file does not block a new
  // start. The socket file may be removed only after the lock is won; earlier, that could cut off
  // a running copy. Without the removal, bind would fail on the leftover file.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // The lock holder owns the socket path: a file left by a copy that died is stale.
    ::unlink(address->sun_path);
    if (::bind(socket_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(socket_fd, 8) != 0)
      return std::unexpected(system_error("cannot listen on " + std::string(address->sun_path)));
    return claimed;
  }
  if (errno != EWOULDBLOCK) return std::unexpected(system_error("cannot lock " + lock_path));

  // Another copy holds the lock; it listens as soon as it has taken it. The lock is taken again
  // blocking only to learn that the holder ended, which it never does while it runs, so the
  // connection is retried a bounded number of times instead.
  claimed.role_ = Role::handed_over;
  // Attempts 0 to 50 make 51 connection tries with 50 pauses of 100 ms between them, so about five
  // seconds pass before giving up.
  for (int attempt = 0;; ++attempt) {
    if (::connect(socket_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
      break;
    if (attempt == 50) return std::unexpected(system_error("cannot reach the running instance"));
    g_usleep(100 * 1000);
  }
  // The shutdown gives the first copy the end of file that read_all waits for. No acknowledgement
  // is read, so success means sent, not handled.
  if (!write_all(socket_fd, to_json(self)) || ::shutdown(socket_fd, SHUT_WR) != 0)
    return std::unexpected(system_error("cannot hand over to the running instance"));
  return claimed;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      socket_fd_(std::exchange(other.socket_fd_, -1)),
      source_(std::exchange(other.source_, 0)) {}

SingleInstance::~SingleInstance() {
  // The source goes before the socket is closed, so the loop does not watch a closed descriptor.
  // Removing it also frees the Listening state.
  if (source_ != 0) g_source_remove(source_);
  if (socket_fd_ >= 0) ::close(socket_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::listen(std::function<void(SecondStart)> on_second) {
  // A repeated call is ignored and the first callback stays. Starts that connected between claim
  // and this call wait in the socket's backlog and are delivered once the loop runs.
  if (role_ != Role::first || source_ != 0) return;
  auto state = std::make_unique<Listening>(Listening{socket_fd_, std::move(on_second)});
  source_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, socket_fd_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return G_SOURCE_CONTINUE;
        // A client that never finishes its message holds the loop for this long at most.
        const timeval limit{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The second start writes its whole message and closes at once.
        const auto message = read_all(client);
        ::close(client);
        if (message) {
          if (auto start = second_start_from_json(*message))
            static_cast<Listening*>(data)->on_second(std::move(*start));
        }
        // Keeps the watch alive, also after an unreadable message; further waiting clients trigger
        // the callback again.
        return G_SOURCE_CONTINUE;
      },
      state.release(),
      [](gpointer data) { std::unique_ptr<Listening>(static_cast<Listening*>(data)); });
}

}  // namespace shell
