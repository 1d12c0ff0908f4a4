// The host's guards of the pull-request operations, through the operation dispatch with the fake
// GitHub CLI on PATH: what the desktop saw is compared with GitHub before anything acts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "server/operation_dispatch.hpp"
#include "server/pull_request_test_rules.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace json = core::json;
namespace op = rpc::operation;
namespace pr = core::pull_request;
using testing::GitRepo;
using Kind = rpc::RpcFailureKind;
using namespace pr_test;

// ----- guards
// --------------------------------------------------------------------------------------

TEST(ServerPullRequests, GuardsCompareWhatTheDesktopSawWithGitHubBeforeActing) {
  FeatureRepo feature;
  const GitRepo& repo = feature.repo;
  FolderCheckouts host({repo.temp().path()});
  testing::FakeGh gh;
  const std::string open = list_rule(listed(7, "feature", kHead));
  const std::string other_head(40, 'b');
  const std::string changed = "The pull request changed. Refresh it before trying again.";
  const std::string refresh = "Refresh the pull request before merging.";
  const std::string blank = "Enter a comment before sending it.";
  const std::string gone = "This thread is no longer on the current pull request.";
  const pr::PullRequestAction merge = pr::action::Merge{};
  const pr::PullRequestAction close = pr::action::Close{};

  struct Row {
    const char* name;
    rpc::Operation operation;
    std::vector<std::string> rules;
    rpc::ResponseResult reply;
    std::vector<std::string> calls;  // what gh was asked, in order
  };
  const std::vector<Row> rows = {
      {"blank comment: refused before GitHub is asked",
       op::PrComment{7, " \n\t\u3000"},
       {open},
       refused(Kind::ChangeRefused, blank),
       {}},
      {"comment on another pull request",
       op::PrComment{8, "hi"},
       {open},
       refused(Kind::ChangeRefused, changed),
       {"pr list"}},
      {"merge with a 39-digit head",
       op::PrAction{7, merge, std::string(39, 'a')},
       {open},
       refused(Kind::ChangeRefused, refresh),
       {}},
      {"merge with an upper-case head",
       op::PrAction{7, merge, std::string(40, 'A')},
       {open},
       refused(Kind::ChangeRefused, refresh),
       {}},
      {"merge without a head",
       op::PrAction{7, merge, std::nullopt},
       {open},
       refused(Kind::ChangeRefused, refresh),
       {}},
      {"merge after new commits",
       op::PrAction{7, merge, other_head},
       {open},
       refused(Kind::ChangeRefused, changed),
       {"pr list"}},
      {"close after new commits: no head compared",
       op::PrAction{7, close, other_head},
       {open, rule({"pr", "close"}, "")},
       json::Value(),
       {"pr list", "pr close"}},
      {"discussion of a branch without a pull request",
       op::PrDiscussion{7},
       {list_rule("")},
       refused(Kind::ChangeRefused, changed),
       {"pr list"}},
      {"discussion when only a fork's pull request has the branch's name",
       op::PrDiscussion{7},
       {list_rule(listed(7, "feature", kHead, "OPEN", true))},
       refused(Kind::ChangeRefused, changed),
       {"pr list"}},
      {"blank reply: refused after the thread check",
       op::Reply{"T1", "  "},
       {open, kDiscussion[0], kDiscussion[2]},
       refused(Kind::ChangeRefused, blank),
       {"pr list", "pr view", "api graphql"}},
      {"resolve a thread of a replaced pull request",
       op::Resolve{"T1", true},
       {list_rule(listed(12, "feature", kHead)), rule({"pr", "view", "12"}, kView),
        rule({"api", "graphql"}, threads_with("T9"))},
       refused(Kind::ChangeRefused, gone),
       {"pr list", "pr view", "api graphql"}},
      {"resolve without a pull request",
       op::Resolve{"T1", false},
       {list_rule("")},
       refused(Kind::ChangeRefused, "No pull request is associated with this checkout."),
       {"pr list"}},
      {"threads that cannot be read are GitHub's failure",
       op::Resolve{"T1", true},
       {open, kDiscussion[0], rule({"api", "graphql"}, "", 1, "HTTP 502")},
       refused(Kind::GitHub, "gh failed: HTTP 502"),
       {"pr list", "pr view", "api graphql"}},
      {"lookup when gh is signed out",
       op::PrAction{7, close, std::nullopt},
       {rule({"pr", "list"}, "", 1, "To get started with GitHub CLI, please run:  gh auth login")},
       refused(Kind::GhNotLoggedIn, "the GitHub CLI is not logged in"),
       {"pr list"}},
      {"lookup answered with an object",
       op::Pr{},
       {rule({"pr", "list"}, "{}")},
       refused(Kind::PullRequest, "gh answered with something Vesk cannot read"),
       {"pr list"}},
      {"pr: the branch's closed pull request",
       op::Pr{},
       {list_rule(listed(7, "feature", kHead, "CLOSED"))},
       json::parse(R"({"number":7,"title":"Work","url":"https://github.com/o/r/pull/7",)"
                   R"("state":"closed","isDraft":false,"review":null,"headBranch":"feature",)"
                   R"("headSha":")" +
                   kHead +
                   R"(","baseBranch":"main","mergeState":"clean",)"
                   R"("autoMerge":false,"checks":[{"name":"CI / build","state":"failed",)"
                   R"("detailsUrl":")" +
                   kJobUrl + R"("}]})"),
       {"pr list"}},
      {"files of a pull request whose head moved",
       op::PrFiles{7, other_head, 1},
       {open},
       refused(Kind::ChangeRefused, "the pull request changed; reload it to see its files"),
       {"pr list"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gh.answer(rules(row.rules));
    const size_t before = gh.calls().size();
    EXPECT_EQ(
        text_of(dispatch_operation(host, testing::remote_checkout_of(repo.root()), row.operation)),
        text_of(row.reply));
    EXPECT_EQ(call_words(gh, before), row.calls);
  }

  // Detached HEAD: no pull request, and gh is never started.
  repo.git({"switch", "-q", "--detach"});
  gh.answer(rules({open}));
  const size_t before = gh.calls().size();
  EXPECT_EQ(text_of(dispatch_operation(host, testing::remote_checkout_of(repo.root()), op::Pr{})),
            R"({"Ok":null})");
  EXPECT_EQ(gh.calls().size(), before);
}

}  // namespace
}  // namespace vesk::server
