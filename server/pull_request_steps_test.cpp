// `createPr`'s and `checkLog`'s steps and the removal of a merged pull request's worktree, as
// tables through the operation dispatch with the fake GitHub CLI on PATH.
#include <gtest/gtest.h>

#include <cctype>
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

namespace fs = std::filesystem;
namespace json = core::json;
namespace op = rpc::operation;
namespace pr = core::pull_request;
using testing::GitRepo;
using Kind = rpc::RpcFailureKind;
using namespace pr_test;

// ----- createPr and checkLog
// ------------------------------------------------------------------------

TEST(ServerPullRequests, CreatePrChecksBranchBaseAndExistingPullRequestBeforePushing) {
  const std::string created = "https://github.com/o/r/pull/8";
  const std::string title = "Add the feature";
  struct Row {
    const char* name;
    std::function<void(const GitRepo&)> arrange;
    pr::CreatePullRequestRequest request;
    std::vector<std::string> rules;
    rpc::ResponseResult reply;
    bool pushed;  // the remote has the branch afterwards
  };
  const auto nothing = [](const GitRepo&) {};
  const std::vector<Row> rows = {
      {"a request without a title",
       nothing,
       {"main", " ", "", false},
       {},
       refused(Kind::InvalidPullRequest, "the pull request needs a title"),
       false},
      {"the branch itself as base",
       nothing,
       {"feature", title, "", false},
       {},
       refused(Kind::InvalidPullRequest, "choose a different base branch"),
       false},
      {"detached HEAD",
       [](const GitRepo& r) {
         r.git({"switch", "-q", "--detach"});
       },
       {"main", title, "", false},
       {},
       refused(Kind::ChangeRefused, "Choose a named Git branch before opening a pull request."),
       false},
      {"an open pull request exists",
       nothing,
       {"main", title, "", false},
       {list_rule(listed(7, "feature", kHead))},
       refused(Kind::PullRequestExists, "this branch already has a pull request"),
       false},
      {"an earlier pull request was merged",
       nothing,
       {"main", title, "", true},
       {list_rule(listed(7, "feature", kHead, "MERGED")), rule({"pr", "create"}, created + "\n")},
       json::parse(R"({"url":")" + created + R"("})"),
       true},
      {"gh refuses: no commits",
       nothing,
       {"main", title, "", false},
       {list_rule(""), rule({"pr", "create"}, "", 1, "No commits between main and feature")},
       refused(Kind::NoDifference, "the branch has no commits beyond its base"),
       true},
      // Published and nothing ahead: no push, although the remote can no longer be reached.
      {"nothing to push",
       [](const GitRepo& r) {
         r.git({"push", "-q", "-u", "origin", "feature"});
         r.git({"remote", "set-url", "origin", (r.temp().path() / "gone.git").string()});
       },
       {"main", title, "", false},
       {list_rule(""), rule({"pr", "create"}, created + "\n")},
       json::parse(R"({"url":")" + created + R"("})"),
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FeatureRepo feature;
    const GitRepo& repo = feature.repo;
    FolderCheckouts host({repo.temp().path()});
    testing::FakeGh gh;
    row.arrange(repo);
    gh.answer(rules(row.rules));
    EXPECT_EQ(text_of(dispatch_operation(host, testing::remote_checkout_of(repo.root()),
                                         op::CreatePr{row.request})),
              text_of(row.reply));
    EXPECT_EQ(testing::git_status(repo.remote(), {"rev-parse", "--verify", "-q", "feature"}) == 0,
              row.pushed);
  }
}

TEST(ServerPullRequests, CheckLogReadsOnlyAJobOfTheBranchsPullRequest) {
  FeatureRepo feature;
  const GitRepo& repo = feature.repo;
  FolderCheckouts host({repo.temp().path()});
  testing::FakeGh gh;
  const std::string open = list_rule(listed(7, "feature", kHead));
  const std::string log_rule = rule({"run", "view"}, "build\tStep\t2026-01-01T00:00:00Z done\n");
  const std::string not_ours = "That job is not associated with this pull request.";
  struct Row {
    std::string url;
    std::vector<std::string> rules;
    std::string reply;  // a refusal's message; empty for the log
  };
  const std::vector<Row> rows = {
      {kJobUrl, {list_rule(""), log_rule}, "No pull request is associated with this checkout."},
      {kJobUrl + "/", {open, log_rule}, not_ours},
      {"https://GitHub.com/o/r/actions/runs/1/job/22", {open, log_rule}, not_ours},
      {"https://github.com/o/r/actions/runs/1/job/23", {open, log_rule}, not_ours},
      {kJobUrl, {open, log_rule}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    gh.answer(rules(row.rules));
    const size_t before = gh.calls().size();
    const rpc::ResponseResult reply = dispatch_operation(
        host, testing::remote_checkout_of(repo.root()), op::CheckLog{row.url, false});
    if (row.reply.empty()) {
      ASSERT_TRUE(value_in(reply)) << text_of(reply);
      EXPECT_NE(rpc::read_result<op::CheckLog>(*value_in(reply)).text.find("done"),
                std::string::npos);
      EXPECT_EQ(call_words(gh, before), (std::vector<std::string>{"pr list", "run view"}));
    } else {
      EXPECT_EQ(reply, refused(Kind::ChangeRefused, row.reply));
      EXPECT_EQ(call_words(gh, before), (std::vector<std::string>{"pr list"}));
    }
  }
}

// ----- removal of a merged pull request's worktree
// ------------------------------------------------

TEST(ServerPullRequests, RemovalWithAMergedHeadDeletesOnlyTheBranchGitHubMerged) {
  const std::string not_merged = "the pull request is not merged";
  struct Row {
    const char* name;
    // The merged head the desktop sends, from the branch's head at the time of the merge.
    std::function<std::string(const std::string& head)> merged_head;
    std::string state;
    bool commit_after_merge;
    std::string reply;  // the whole answer
    bool asks_github;
  };
  const auto same = [](const std::string& head) { return head; };
  const std::string refusal = text_of(refused(Kind::ChangeRefused, not_merged));
  const std::vector<Row> rows = {
      {"squash-merged: deleted although git would keep it", same, "MERGED", false,
       R"({"Ok":{"branch":"done","branchDeleted":true,"branchKeptReason":null}})", true},
      {"one more local commit after the merge", same, "MERGED", true,
       R"({"Ok":{"branch":"done","branchDeleted":false,)"
       R"("branchKeptReason":"the branch has commits that are not merged"}})",
       true},
      {"upper case",
       [](const std::string& head) {
         std::string upper = head;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       },
       "MERGED", false, refusal, false},
      {"abbreviated", [](const std::string& head) { return head.substr(0, 12); }, "MERGED", false,
       refusal, false},
      {"only closed", same, "CLOSED", false, refusal, true},
      {"another head", [](const std::string&) { return std::string(40, 'c'); }, "MERGED", false,
       refusal, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GitRepo repo;
    FolderCheckouts host({repo.temp().path()});
    testing::FakeGh gh;
    const fs::path linked = fs::canonical(repo.temp().path()) / "done";
    repo.git({"worktree", "add", "-q", "-b", "done", linked.string()});
    testing::write_file(linked / "done.txt", "done\n");
    testing::git(linked, {"add", "done.txt"});
    testing::git(linked, {"commit", "-q", "-m", "done"});
    const std::string merged = testing::git(linked, {"rev-parse", "HEAD"});
    if (row.commit_after_merge) {
      testing::write_file(linked / "later.txt", "later\n");
      testing::git(linked, {"add", "later.txt"});
      testing::git(linked, {"commit", "-q", "-m", "later"});
    }
    gh.answer(rules({list_rule(listed(9, "done", merged, row.state))}));
    const rpc::RemoteCheckout checkout = testing::remote_checkout_of(linked);
    EXPECT_EQ(text_of(dispatch_operation(host, checkout,
                                         op::RemoveWorktree{false, row.merged_head(merged)})),
              row.reply);
    EXPECT_EQ(gh.calls().size(), row.asks_github ? 1u : 0u);
    const bool removed = row.reply != refusal;
    EXPECT_EQ(fs::exists(linked), !removed);  // every refusal leaves the worktree in place
  }
}

}  // namespace
}  // namespace vesk::server
