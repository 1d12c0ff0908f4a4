// The pull-request operations of vesk-server with the fake GitHub CLI on PATH: each gh row once
// through the server program, then the host's guards, `createPr`'s and `checkLog`'s steps and the
// removal of a merged pull request's worktree as tables through the operation dispatch. Every
// lookup of a branch's pull request is `gh pr list`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "server/operation_dispatch.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/server_client.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
namespace op = rpc::operation;
namespace pr = core::pull_request;
using testing::GitRepo;
using Kind = rpc::RpcFailureKind;

const fs::path kProgram = VESK_SERVER_PROGRAM;
const std::string kHead(40, 'a');
const std::string kJobUrl = "https://github.com/o/r/actions/runs/1/job/22";
const std::string kListFields =
    "number,title,url,state,isDraft,reviewDecision,headRefName,baseRefName,mergeStateStatus,"
    "autoMergeRequest,statusCheckRollup,headRefOid,isCrossRepository";

// One element of `gh pr list`'s answer.
std::string listed(uint32_t number, const std::string& branch, const std::string& head,
                   const std::string& state = "OPEN", bool cross_repository = false) {
  return R"({"number":)" + std::to_string(number) +
         R"(,"title":"Work","url":"https://github.com/o/r/pull/)" + std::to_string(number) +
         R"(","state":")" + state + R"(","isDraft":false,"reviewDecision":"","headRefName":")" +
         branch + R"(","baseRefName":"main","mergeStateStatus":"CLEAN","autoMergeRequest":null,)" +
         R"("statusCheckRollup":[{"__typename":"CheckRun","name":"build","workflowName":"CI",)" +
         R"("status":"COMPLETED","conclusion":"FAILURE","detailsUrl":")" + kJobUrl + R"("}],)" +
         R"("headRefOid":")" + head + R"(","isCrossRepository":)" +
         (cross_repository ? "true" : "false") + "}";
}

// A rule answering `gh pr list` with `items` (a JSON array's elements).
std::string list_rule(const std::string& items) {
  return R"({"args":["pr","list"],"stdout":)" + json::to_string(json::Value("[" + items + "]")) +
         "}";
}

std::string rule(const std::vector<std::string>& args, const std::string& stdout_text,
                 int exit_code = 0, const std::string& stderr_text = "") {
  json::Array list;
  for (const std::string& a : args) list.push_back(json::Value(a));
  return R"({"args":)" + json::to_string(json::Value(std::move(list))) + R"(,"stdout":)" +
         json::to_string(json::Value(stdout_text)) + R"(,"stderr":)" +
         json::to_string(json::Value(stderr_text)) + R"(,"exit":)" + std::to_string(exit_code) +
         "}";
}

std::string rules(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

const std::string kView = R"({"comments":[],"reviews":[]})";
std::string threads_with(const std::string& id) {
  return R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[{"id":")" + id +
         R"(","isResolved":false,"isOutdated":false,"path":"a.txt","line":1,"comments":{"nodes":[]}}]}}}}})";
}
// The discussion of pull request 7 with review thread T1, and a mutation that succeeds.
const std::vector<std::string> kDiscussion = {
    rule({"pr", "view", "7"}, kView),
    rule({"api", "graphql", "--method=POST"}, R"({"data":{}})"),
    rule({"api", "graphql"}, threads_with("T1")),
};

// The first two arguments of every call ("pr list", "api graphql"), in order.
std::vector<std::string> call_words(const testing::FakeGh& gh, size_t from = 0) {
  std::vector<std::string> words;
  const auto calls = gh.calls();
  for (size_t i = from; i < calls.size(); ++i) {
    const auto& args = calls[i].args;
    words.push_back(args.size() < 2 ? (args.empty() ? "" : args[0]) : args[0] + " " + args[1]);
  }
  return words;
}

const json::Value* value_in(const rpc::ResponseResult& reply) {
  return std::get_if<json::Value>(&static_cast<const rpc::ResponseResult::variant&>(reply));
}

std::string text_of(const rpc::ResponseResult& reply) {
  return json::to_string(reply);
}

rpc::ResponseResult refused(Kind kind, std::string message) {
  return rpc::RpcFailure{kind, std::move(message)};
}

// A repository on branch `feature` with one commit beyond main, never pushed.
struct FeatureRepo {
  GitRepo repo;
  FeatureRepo() {
    repo.git({"switch", "-q", "-c", "feature"});
    repo.write("feature.txt", "feature\n");
    repo.commit_all("Add the feature");
  }
};

// ----- each row once through the program ---------------------------------------------------------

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
    EXPECT_EQ(text_of(dispatch_operation(host, testing::remote_checkout_of(repo.root()), row.operation)),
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
    EXPECT_EQ(
        text_of(dispatch_operation(host, testing::remote_checkout_of(repo.root()), op::CreatePr{row.request})),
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
    const rpc::ResponseResult reply =
        dispatch_operation(host, testing::remote_checkout_of(repo.root()), op::CheckLog{row.url, false});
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
