#pragma once
// Which plugin commands ("plugin:<plugin>|<command>") a page may invoke: resolved grants per
// command key, checked on every invocation. Commands without the "plugin:" prefix belong to the
// application and are not checked here.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Where the invoking page was loaded from: the shell's own scheme, or any other address.
enum class Origin { local, remote };

// A glob over window or webview labels ('*' any run, '?' any one character), kept as written.
class LabelPattern {
 public:
  explicit LabelPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  bool matches(std::string_view label) const;

 private:
  std::string pattern_;
};

struct CommandGrant {
  Origin origin = Origin::local;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

class PermissionAuthority {
 public:
  PermissionAuthority() = default;
  PermissionAuthority(GrantMap allowed, GrantMap denied)
      : allowed_(std::move(allowed)), denied_(std::move(denied)) {}

  // True when no denying grant of `key` matches the origin and an allowing one matches the
  // origin and the window or webview label.
  bool allows(std::string_view key, std::string_view window, std::string_view webview,
              Origin origin) const;

  const GrantMap& allowed() const { return allowed_; }

 private:
  GrantMap allowed_;
  GrantMap denied_;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

// The page's failure text for a refused plugin command.
std::string not_allowed_text(std::string_view key);
// The page's failure text for an application command that nobody handles.
std::string not_found_text(std::string_view name);

}  // namespace shell
