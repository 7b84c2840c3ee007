#pragma once
// One running copy per application id and user: the first start holds a lock file and listens
// on a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR); a later start hands its
// arguments and working directory to the first over that socket and ends.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

// {"args":[...],"cwd":"..."}
std::string to_json(const SecondStart& start);
std::optional<SecondStart> second_start_from_json(std::string_view json);

class SingleInstance {
 public:
  enum class Role { first, handed_over };

  // Claims the instance of `app_id`. Role::first: this process is the running copy (its lock is
  // held until the object goes). Role::handed_over: another process runs and has received
  // `self`. Fails when neither can be done.
  static std::expected<SingleInstance, std::string> claim(std::string_view app_id,
                                                          const SecondStart& self);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }

  // Role::first only: from now on every later start reaches `on_second` on the main thread.
  void listen(std::function<void(SecondStart)> on_second);

 private:
  SingleInstance(Role role, int lock_fd, int socket_fd)
      : role_(role), lock_fd_(lock_fd), socket_fd_(socket_fd) {}
  Role role_;
  int lock_fd_ = -1;
  int socket_fd_ = -1;
  unsigned source_ = 0;
};

}  // namespace shell
