// The JSON form of a worktree removal's result, as the front end and the remote server see it.
#include "core/git/worktree_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/thrown.hpp"

namespace vesk::core::git {
namespace {

namespace json = vesk::core::json;

std::string value_failure(std::string_view text) {
  return testing::failure_text<json::Error>(
      [&] { json::from_value<RemoveWorktreeResult>(json::parse(text)); });
}

TEST(RemoveWorktreeResultJson, WritesEveryKeyAndReadsBack) {
  struct Case {
    RemoveWorktreeResult result;
    std::string text;
  };
  for (const auto& [result, text] :
       std::vector<Case>{{{"feature", true, std::nullopt},
                          R"({"branch":"feature","branchDeleted":true,"branchKeptReason":null})"},
                         {{"wip", false, "the branch has commits that are not merged"},
                          R"({"branch":"wip","branchDeleted":false,)"
                          R"("branchKeptReason":"the branch has commits that are not merged"})"},
                         {{std::nullopt, false, std::nullopt},
                          R"({"branch":null,"branchDeleted":false,"branchKeptReason":null})"}}) {
    EXPECT_EQ(json::to_string(result), text);
    EXPECT_EQ(json::from_str<RemoveWorktreeResult>(text), result);
    EXPECT_EQ(json::from_value<RemoveWorktreeResult>(json::parse(text)), result);
  }
}

TEST(RemoveWorktreeResultJson, ReadsOptionalKeysAbsentAndIgnoresOthers) {
  EXPECT_EQ(
      json::from_value<RemoveWorktreeResult>(json::parse(R"({"extra":[1],"branchDeleted":true})")),
      (RemoveWorktreeResult{std::nullopt, true, std::nullopt}));
  EXPECT_EQ(json::from_value<RemoveWorktreeResult>(json::parse(R"(["b",false,"kept"])")),
            (RemoveWorktreeResult{"b", false, "kept"}));

  EXPECT_EQ(value_failure(R"({"branch":"b","branchKeptReason":null})"),
            "missing field `branchDeleted`");
  EXPECT_EQ(value_failure(R"(["b",false])"),
            "invalid length 2, expected struct RemoveWorktreeResult with 3 elements");
  EXPECT_EQ(value_failure(R"({"branchDeleted":null})"), "invalid type: null, expected a boolean");
  EXPECT_EQ(
      testing::failure_text<json::Error>([] {
        json::from_str<RemoveWorktreeResult>(R"({"branchDeleted":true,"branchDeleted":false})");
      }),
      "duplicate field `branchDeleted` at line 1 column 37");
}

}  // namespace
}  // namespace vesk::core::git
