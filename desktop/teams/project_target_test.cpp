#include "desktop/teams/project_target.hpp"

#include <gtest/gtest.h>

#include "testing/thrown.hpp"

namespace vesk::desktop::teams {
namespace {

namespace json = vesk::core::json;
using vesk::testing::failure_text;

TEST(ProjectTarget, ReadsItsThreeKeysAndRefusesAnyOther) {
  EXPECT_EQ(json::from_str<ProjectTarget>(R"({"projectId":"p"})"), (ProjectTarget{"p", {}, {}}));
  EXPECT_EQ(json::from_str<ProjectTarget>(R"({"hostId":"h","worktree":null,"projectId":"p"})"),
            (ProjectTarget{"p", std::nullopt, "h"}));
  EXPECT_EQ(json::from_value<ProjectTarget>(json::parse(R"({"projectId":"p","worktree":"/w"})")),
            (ProjectTarget{"p", "/w", {}}));
  const std::string extra =
      failure_text<json::Error>([] { json::from_str<ProjectTarget>(R"({"projectId":"p","extra":1})"); });
  EXPECT_NE(extra.find("unknown field `extra`"), std::string::npos) << extra;
  EXPECT_NE(extra.find("projectId"), std::string::npos) << extra;
  EXPECT_NE(failure_text<json::Error>([] { json::from_str<ProjectTarget>("{}"); })
                .find("missing field `projectId`"),
            std::string::npos);
  EXPECT_NE(failure_text<json::Error>([] { json::from_str<ProjectTarget>("7"); })
                .find("struct ProjectTarget"),
            std::string::npos);
  // The array form needs all three elements, null for none.
  EXPECT_EQ(json::from_value<ProjectTarget>(json::parse(R"(["p",null,"h"])")),
            (ProjectTarget{"p", std::nullopt, "h"}));
  EXPECT_EQ(failure_text<json::Error>(
                [] { json::from_value<ProjectTarget>(json::parse(R"(["p","/w"])")); }),
            "invalid length 2, expected struct ProjectTarget with 3 elements");
}

}  // namespace
}  // namespace vesk::desktop::teams
