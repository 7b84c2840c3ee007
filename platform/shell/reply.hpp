#pragma once
// The one answer a page may receive for one invocation.

#include <memory>
#include <string>

namespace shell {

namespace detail {
struct PendingReply;
}

// Move-only; may be answered from any thread, at most once: a second answer is ignored.
// Dropping it unanswered leaves the page's promise as it is.
class Reply {
 public:
  explicit Reply(std::shared_ptr<detail::PendingReply> pending) : pending_(std::move(pending)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;

  // The page's promise resolves with this JSON value ("null" for no value).
  void resolve(std::string json);
  // The page's promise is rejected with this text.
  void reject(std::string error);

 private:
  std::shared_ptr<detail::PendingReply> pending_;
};

}  // namespace shell
