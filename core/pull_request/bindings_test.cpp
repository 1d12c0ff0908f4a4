// Registrations of the pull-request records for the front end's TypeScript bindings.
#include "core/json/bindings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pull_request/check_log.hpp"
#include "core/pull_request/creation_records.hpp"
#include "core/pull_request/discussion_records.hpp"
#include "core/pull_request/file_page.hpp"
#include "core/pull_request/pull_request.hpp"
#include "core/pull_request/pull_request_records.hpp"

namespace vesk::core::pull_request {
namespace {

namespace json = vesk::core::json;

TEST(PullRequestBindings, EveryTypeUnderItsModule) {
  json::TypeCollection types;
  // What the commands take and answer; the other records are registered through them.
  EXPECT_EQ(types.ts(types.ref<std::optional<PullRequest>>()), "PullRequest | null");
  EXPECT_EQ(types.ts(types.ref<std::vector<MergeMethod>>()), "Array<MergeMethod>");
  types.ref<PullRequestAction>();
  types.ref<PullRequestForm>();
  types.ref<CreatePullRequestRequest>();
  types.ref<CreatedPullRequest>();
  types.ref<DraftedPullRequest>();
  types.ref<GitHubAccount>();
  types.ref<CreateRemoteRequest>();
  types.ref<CheckLog>();
  types.ref<Discussion>();
  types.ref<PullRequestFilePage>();

  const std::string root = "vesk_core::pull_request::";
  std::vector<std::string> expected;
  for (const char* name : {"PullRequest", "PullRequestState", "ReviewDecision", "MergeState",
                           "CheckState", "PullRequestCheck"}) {
    expected.push_back(root + "pull_request_lookup::" + name);
  }
  for (const char* name : {"PullRequestAction", "MergeMethod"}) {
    expected.push_back(root + "pull_request_actions::" + name);
  }
  for (const char* name : {"PullRequestForm", "CreatePullRequestRequest", "CreatedPullRequest"}) {
    expected.push_back(root + "pull_request_create::" + name);
  }
  expected.push_back(root + "pull_request_draft::DraftedPullRequest");
  for (const char* name : {"GitHubAccount", "CreateRemoteRequest", "RepoVisibility"}) {
    expected.push_back(root + "github_remote::" + name);
  }
  expected.push_back(root + "pull_request_logs::CheckLog");
  for (const char* name :
       {"Discussion", "DiscussionComment", "ReviewSummary", "ReviewVerdict", "ReviewThread"}) {
    expected.push_back(root + "pull_request_discussion::" + name);
  }
  for (const char* name : {"PullRequestFilePage", "PullRequestFile"}) {
    expected.push_back(root + "pull_request_files::" + name);
  }
  for (const auto& path : expected) EXPECT_NE(types.find(path), nullptr) << path;
  EXPECT_EQ(types.registrations().size(), expected.size());

  const std::string ts = types.render();
  EXPECT_NE(ts.find("export type PullRequestAction = { kind: \"merge\";\n  method: MergeMethod;"),
            std::string::npos)
      << ts;
  EXPECT_NE(ts.find("  auto: boolean;\n} | { kind: \"close\" } | { kind: \"reopen\" } | "
                    "{ kind: \"markReady\" } | { kind: \"markDraft\" };"),
            std::string::npos)
      << ts;
  EXPECT_NE(ts.find("  review: ReviewDecision | null;"), std::string::npos) << ts;
  EXPECT_NE(ts.find("  line: number | null;"), std::string::npos) << ts;
  EXPECT_NE(ts.find("  agentLabel: string;"), std::string::npos) << ts;
}

}  // namespace
}  // namespace vesk::core::pull_request
