/*
 * Decides whether a page may run a plugin command. allows looks the key up among the denials first
 * and then among the allowances, where a grant must match the origin and, through the glob
 * matcher, a window or webview label. A key without an allowing grant is refused. Nothing is
 * changed by a check.
 */
#include "platform/shell/permissions.hpp"

#include <algorithm>

namespace shell {
namespace {

bool glob(std::string_view pattern, std::string_view text) {
  // Iterative match with one back-track point for the latest '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Lets the latest '*' take one more character and retries from there. With "*ab" on "aab",
      // the first try fails at the second 'a'; resume becomes 1 and "ab" then matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool grant_matches(const CommandGrant& grant, std::string_view window, std::string_view webview,
                   Origin origin) {
  if (grant.origin != origin) return false;
  const auto any = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const LabelPattern& p) { return p.matches(label); });
  };
  // One matching label of either kind is enough. An empty pattern list matches nothing, so a grant
  // with both lists empty allows nothing.
  return any(grant.webviews, webview) || any(grant.windows, window);
}

}  // namespace

bool LabelPattern::matches(std::string_view label) const {
  return glob(pattern_, label);
}

bool PermissionAuthority::allows(std::string_view key, std::string_view window,
                                 std::string_view webview, Origin origin) const {
  if (const auto denied = denied_.find(key); denied != denied_.end()) {
    if (std::any_of(denied->second.begin(), denied->second.end(),
                    [&](const CommandGrant& g) { return g.origin == origin; }))
      return false;
  }
  const auto allowed = allowed_.find(key);
  if (allowed == allowed_.end()) return false;
  return std::any_of(allowed->second.begin(), allowed->second.end(), [&](const CommandGrant& g) {
    return grant_matches(g, window, webview, origin);
  });
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace shell
