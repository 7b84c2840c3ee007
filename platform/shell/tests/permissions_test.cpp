#include "platform/shell/permissions.hpp"

#include <gtest/gtest.h>

namespace {

using shell::Origin;

shell::CommandGrant grant(std::vector<std::string> windows, std::vector<std::string> webviews = {},
                          Origin origin = Origin::local) {
  shell::CommandGrant g;
  g.origin = origin;
  for (auto& w : windows) g.windows.emplace_back(std::move(w));
  for (auto& w : webviews) g.webviews.emplace_back(std::move(w));
  return g;
}

TEST(LabelPattern, MatchesGlobs) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  for (const Case& c : std::initializer_list<Case>{{"main", "main", true},
                                                   {"main", "main2", false},
                                                   {"main", "mai", false},
                                                   {"main", "", false},
                                                   {"*", "", true},
                                                   {"*", "any", true},
                                                   {"m*n", "main", true},
                                                   {"m*n", "mainx", false},
                                                   {"m?in", "main", true},
                                                   {"*a*a", "banana", true},
                                                   {"*a*b", "banana", false}}) {
    EXPECT_EQ(shell::LabelPattern(c.pattern).matches(c.label), c.matches)
        << c.pattern << " / " << c.label;
  }
}

TEST(PermissionAuthority, ChecksKeyOriginAndLabels) {
  shell::GrantMap allowed;
  allowed["plugin:a|x"].push_back(grant({"main"}));
  allowed["plugin:a|web"].push_back(grant({}, {"view"}));
  allowed["plugin:a|remote"].push_back(grant({"main"}, {}, Origin::remote));
  allowed["plugin:a|nobody"].push_back(grant({}));
  allowed["plugin:a|denied"].push_back(grant({"main"}));
  shell::GrantMap denied;
  denied["plugin:a|denied"].push_back(grant({}));
  const shell::PermissionAuthority authority(allowed, denied);

  EXPECT_TRUE(authority.allows("plugin:a|x", "main", "main", Origin::local));
  EXPECT_FALSE(authority.allows("plugin:a|x", "other", "other", Origin::local));
  EXPECT_FALSE(authority.allows("plugin:a|x", "main", "main", Origin::remote));
  EXPECT_TRUE(authority.allows("plugin:a|web", "other", "view", Origin::local));
  EXPECT_FALSE(authority.allows("plugin:a|remote", "main", "main", Origin::local));
  EXPECT_TRUE(authority.allows("plugin:a|remote", "main", "main", Origin::remote));
  EXPECT_FALSE(authority.allows("plugin:a|nobody", "main", "main", Origin::local));
  EXPECT_FALSE(authority.allows("plugin:a|denied", "main", "main", Origin::local))
      << "a matching denial wins over the grant";
  EXPECT_FALSE(authority.allows("plugin:a|y", "main", "main", Origin::local));
}

TEST(PermissionAuthority, Texts) {
  EXPECT_EQ(shell::not_allowed_text("plugin:x|y"), "Command plugin:x|y not allowed by ACL");
  EXPECT_EQ(shell::not_found_text("nope"), "Command nope not found");
}

}  // namespace
