// The pull-request operations of vesk-server with the fake GitHub CLI on PATH: each gh row once
// through the server program. Every lookup of a branch's pull request is `gh pr list`.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "server/pull_request_test_rules.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace op = rpc::operation;
namespace pr = core::pull_request;
using testing::GitRepo;
using namespace pr_test;

const fs::path kProgram = VESK_SERVER_PROGRAM;

TEST(ServerPullRequests, EachGhRowOnceThroughTheServer) {
  FeatureRepo feature;
  GitRepo& repo = feature.repo;
  testing::FakeGh gh;
  testing::ServerHome home(repo.temp().path());
  // The server's PATH starts with home.bin(): a gh there runs the fake with this test's files.
  home.add_program("gh", "#!/bin/sh\nFAKE_GH_LOG='" + (gh.folder() / "calls.jsonl").string() +
                             "' FAKE_GH_SCENARIO='" + (gh.folder() / "scenario.json").string() +
                             "' exec '" + (testing::FakeGh::program_folder() / "gh").string() +
                             "' \"$@\"\n");
  testing::ServerClient server(kProgram, home);
  server.handshake();
  const rpc::RemoteCheckout checkout = testing::remote_checkout_of(repo.root());
  const std::string open = list_rule(listed(7, "feature", kHead));

  struct Row {
    const char* name;
    rpc::Operation operation;
    std::vector<std::string> rules;
    std::vector<std::string> calls;
    std::function<void(const rpc::ResponseResult&)> check;
  };
  const std::vector<Row> rows = {
      {"pr",
       op::Pr{},
       {open},
       {"pr list"},
       [&](const auto& r) {
         const auto found = rpc::read_result<op::Pr>(*value_in(r));
         ASSERT_TRUE(found);
         EXPECT_EQ(found->number, 7u);
         EXPECT_EQ(found->head_sha, kHead);
         EXPECT_EQ(gh.calls().back().args,
                   (std::vector<std::string>{"pr", "list", "--state=all", "--head=feature",
                                             "--limit=20", "--json", kListFields}));
       }},
      {"mergeMethods",
       op::MergeMethods{},
       {rule(
           {"repo", "view"},
           R"({"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":false})")},
       {"repo view"},
       [&](const auto& r) { EXPECT_EQ(text_of(r), R"({"Ok":["squash","merge"]})"); }},
      {"prAction merge",
       op::PrAction{7, pr::action::Merge{pr::MergeMethod::Squash, false}, kHead},
       {open, rule({"pr", "merge"}, "")},
       {"pr list", "pr merge"},
       [&](const auto& r) {
         EXPECT_EQ(text_of(r), R"({"Ok":null})");
         EXPECT_EQ(gh.calls().back().args,
                   (std::vector<std::string>{"pr", "merge", "7", "--squash",
                                             "--match-head-commit=" + kHead}));
       }},
      {"prFiles",
       op::PrFiles{7, kHead, 1},
       {open,
        rule(
            {"api"},
            R"([{"filename":"a.txt","status":"modified","additions":1,"deletions":0,"patch":"@@"}])")},
       {"pr list", "api repos/{owner}/{repo}/pulls/7/files?per_page=30&page=1", "pr list"},
       [&](const auto& r) {
         EXPECT_EQ(text_of(r), R"({"Ok":{"files":[{"filename":"a.txt","status":"modified",)"
                               R"("additions":1,"deletions":0,"patch":"@@"}],"nextPage":null}})");
       }},
      {"prDiscussion",
       op::PrDiscussion{7},
       {open, kDiscussion[0], kDiscussion[1], kDiscussion[2]},
       {"pr list", "pr view", "api graphql"},
       [&](const auto& r) {
         const auto discussion = rpc::read_result<op::PrDiscussion>(*value_in(r));
         ASSERT_EQ(discussion.threads.size(), 1u);
         EXPECT_EQ(discussion.threads[0].id, "T1");
       }},
      {"prComment",
       op::PrComment{7, "Looks good"},
       {open, rule({"pr", "comment"}, "")},
       {"pr list", "pr comment"},
       [&](const auto& r) {
         EXPECT_EQ(text_of(r), R"({"Ok":null})");
         EXPECT_EQ(gh.calls().back().stdin_text, "Looks good");
       }},
      {"reply",
       op::Reply{"T1", "Thanks"},
       {open, kDiscussion[0], kDiscussion[1], kDiscussion[2]},
       {"pr list", "pr view", "api graphql", "api graphql"},
       [&](const auto& r) {
         EXPECT_EQ(text_of(r), R"({"Ok":null})");
         EXPECT_NE(gh.calls().back().stdin_text.find("Thanks"), std::string::npos);
       }},
      {"resolve",
       op::Resolve{"T1", true},
       {open, kDiscussion[0], kDiscussion[1], kDiscussion[2]},
       {"pr list", "pr view", "api graphql", "api graphql"},
       [&](const auto& r) {
         EXPECT_EQ(text_of(r), R"({"Ok":null})");
         EXPECT_NE(gh.calls().back().stdin_text.find("resolveReviewThread"), std::string::npos);
       }},
      {"checkLog",
       op::CheckLog{kJobUrl, true},
       {open, rule({"run", "view"}, "build\tRun tests\t2026-01-01T00:00:00.0000000Z boom\n")},
       {"pr list", "run view"},
       [&](const auto& r) {
         const auto log = rpc::read_result<op::CheckLog>(*value_in(r));
         EXPECT_NE(log.text.find("boom"), std::string::npos) << log.text;
         EXPECT_EQ(gh.calls().back().args,
                   (std::vector<std::string>{"run", "view", "--job", "22", "--log-failed"}));
       }},
      {"createGithubRemote",
       op::CreateGithubRemote{
           pr::CreateRemoteRequest{"octo", "tool", pr::RepoVisibility::Private, false}},
       {rule({"repo", "create"}, "")},
       {"repo create"},
       [&](const auto& r) {
         EXPECT_EQ(text_of(r), R"({"Ok":null})");
         EXPECT_EQ(gh.calls().back().args.at(2), "octo/tool");
       }},
      {"githubAccount",
       op::GithubAccount{},
       {rule({"api", "user/orgs"}, "org-one\n\norg-two\n"), rule({"api", "user"}, " octo\n")},
       {"api user", "api user/orgs"},
       [&](const auto& r) {
         EXPECT_EQ(text_of(r), R"({"Ok":{"login":"octo","organizations":["org-one","org-two"]}})");
       }},
      // Last: it publishes the branch.
      {"createPr",
       op::CreatePr{pr::CreatePullRequestRequest{"main", "Add the feature", "Body", false}},
       {list_rule(""), rule({"pr", "create"}, "https://github.com/o/r/pull/8\n")},
       {"pr list", "pr create"},
       [&](const auto& r) {
         EXPECT_EQ(text_of(r), R"({"Ok":{"url":"https://github.com/o/r/pull/8"}})");
         EXPECT_EQ(testing::git(repo.remote(), {"rev-parse", "feature"}), repo.head());
         EXPECT_EQ(gh.calls().back().stdin_text, "Body");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gh.answer(rules(row.rules));
    const size_t before = gh.calls().size();
    const rpc::ResponseResult reply = server.call(rpc::request::Worktree{checkout, row.operation});
    ASSERT_TRUE(value_in(reply)) << text_of(reply);
    EXPECT_EQ(call_words(gh, before), row.calls);
    row.check(reply);
  }

  // A worktree whose squash-merged pull request still points at its branch: removed, and the
  // branch deleted although git would not call it merged.
  const fs::path linked = fs::canonical(repo.temp().path()) / "done";
  repo.git({"worktree", "add", "-q", "-b", "done", linked.string(), "main"});
  testing::write_file(linked / "done.txt", "done\n");
  testing::git(linked, {"add", "done.txt"});
  testing::git(linked, {"commit", "-q", "-m", "done"});
  const std::string done_head = testing::git(linked, {"rev-parse", "HEAD"});
  gh.answer(rules({list_rule(listed(9, "done", done_head, "MERGED"))}));
  const rpc::ResponseResult removed = server.call(
      rpc::request::Worktree{testing::remote_checkout_of(linked), op::RemoveWorktree{false, done_head}});
  EXPECT_EQ(text_of(removed),
            R"({"Ok":{"branch":"done","branchDeleted":true,"branchKeptReason":null}})");
  EXPECT_FALSE(fs::exists(linked));
  EXPECT_EQ(repo.git({"branch", "--list", "done"}), "");
}

}  // namespace
}  // namespace vesk::server
