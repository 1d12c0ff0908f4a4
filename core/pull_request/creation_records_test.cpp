// JSON forms of the creation form and answers, the drafted text, the GitHub account and a
// check's log.
#include "core/pull_request/creation_records.hpp"

#include <gtest/gtest.h>

#include "core/pull_request/check_log.hpp"
#include "testing/json_table.hpp"

namespace vesk::core::pull_request {
namespace {

using namespace vesk::testing;

TEST(CreationRecordsJson, CanonicalForms) {
  expect_canonical(
      PullRequestForm{"feature", "origin", {"main", "release/1.0"}, "main", true, "Add the panel"},
      R"({"headBranch":"feature","remote":"origin","bases":["main","release/1.0"],)"
      R"("defaultBase":"main","needsPush":true,"suggestedTitle":"Add the panel"})");
  expect_canonical(CreatedPullRequest{"https://github.com/o/r/pull/7"},
                   R"({"url":"https://github.com/o/r/pull/7"})");
  expect_canonical(DraftedPullRequest{"Title", "Body\n\n- item", "Claude"},
                   R"({"title":"Title","body":"Body\n\n- item","agentLabel":"Claude"})");
  expect_canonical(GitHubAccount{"me", {"org-b", "org-a"}},
                   R"({"login":"me","organizations":["org-b","org-a"]})");
  expect_canonical(GitHubAccount{"me", {}}, R"({"login":"me","organizations":[]})");
  expect_canonical(CheckLog{"\u001b[31mred\u001b[0m\n", true},
                   R"({"text":"\u001b[31mred\u001b[0m\n","truncated":true})");
}

TEST(CreationRecordsJson, OtherAcceptedForms) {
  expect_reads(R"({"suggestedTitle":"","needsPush":false,"defaultBase":"main","bases":[],)"
               R"("remote":"origin","headBranch":"b","unused":null})",
               PullRequestForm{"b", "origin", {}, "main", false, ""},
               R"({"headBranch":"b","remote":"origin","bases":[],"defaultBase":"main",)"
               R"("needsPush":false,"suggestedTitle":""})");
  expect_reads(R"(["u"])", CreatedPullRequest{"u"}, R"({"url":"u"})");
  expect_reads(R"(["t","b","Codex"])", DraftedPullRequest{"t", "b", "Codex"},
               R"({"title":"t","body":"b","agentLabel":"Codex"})");
  expect_reads(R"({"truncated":false,"text":"","lines":3})", CheckLog{"", false},
               R"({"text":"","truncated":false})");
}

TEST(CreationRecordsJson, Refusals) {
  expect_refusals({
      {R"({"headBranch":"b","remote":"o","defaultBase":"m","needsPush":true,)"
       R"("suggestedTitle":"t"})",
       reads_from_value<PullRequestForm>(), "missing field `bases`"},
      {R"({"headBranch":"b","remote":"o","bases":"main","defaultBase":"m","needsPush":true,)"
       R"("suggestedTitle":"t"})",
       reads_from_value<PullRequestForm>(), "invalid type: string \"main\", expected a sequence"},
      {R"({"headBranch":"b","remote":"o","bases":[1]})", reads_from_value<PullRequestForm>(),
       "invalid type: integer `1`, expected a string"},
      {R"({})", reads_from_value<CreatedPullRequest>(), "missing field `url`"},
      {R"({"title":"t","body":"b"})", reads_from_value<DraftedPullRequest>(),
       "missing field `agentLabel`"},
      {R"({"organizations":[]})", reads_from_value<GitHubAccount>(), "missing field `login`"},
      {R"({"login":"me","organizations":null})", reads_from_value<GitHubAccount>(),
       "invalid type: null, expected a sequence"},
      {R"({"text":"log"})", reads_from_value<CheckLog>(), "missing field `truncated`"},
      {R"({"text":"log"})", reads_from_text<CheckLog>(), "missing field `truncated` at line 1 column 14"},
  });
}

}  // namespace
}  // namespace vesk::core::pull_request
