#include "github/app_pull_reads.hpp"

#include <gtest/gtest.h>

#include "github/https_fixture.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

const std::string kUserToken = "ghu_" + std::string(30, 'u');
const std::string kHead = std::string(39, 'a') + "1";
const std::string kBase = std::string(39, 'b') + "2";

// One repository (installation 7, repository 7001, "o/r") holding pull request 5.
struct FakePull {
  uint32_t changed_files = 25;
  std::string state = "open";
  std::string title = "Fix it";
  std::string body = "body";
  std::string login = "octocat";
  std::string head_after_first_read;  // a force push between the two pull reads
  std::vector<std::string> names;     // file names of page 1 when set
  int pull_reads = 0;

  CannedResponse answer(const RecordedRequest& r) {
    const std::string perms =
        "{\"metadata\":\"read\",\"actions\":\"read\",\"checks\":\"read\",\"pull_requests\":\"read\"}";
    if (r.target.starts_with("/user/installations?")) {
      return {200, {}, "{\"total_count\":1,\"installations\":[{\"id\":7,\"permissions\":" + perms + "}]}"};
    }
    if (r.target.starts_with("/user/installations/7/repositories?")) {
      return {200, {}, "{\"total_count\":1,\"repositories\":[{\"id\":7001,\"full_name\":\"o/r\",\"private\":true}]}"};
    }
    if (r.target == "/repos/o/r/pulls/5") {
      ++pull_reads;
      const std::string head = pull_reads > 1 && !head_after_first_read.empty() ? head_after_first_read : kHead;
      return {200, {},
              "{\"id\":900,\"number\":5,\"title\":\"" + title + "\",\"body\":\"" + body + "\",\"state\":\"" + state +
                  "\",\"draft\":false,\"merged\":false,\"changed_files\":" + std::to_string(changed_files) +
                  ",\"user\":{\"login\":\"" + login + "\"},\"updated_at\":\"2026-03-10T12:00:00Z\","
                  "\"head\":{\"sha\":\"" + head + "\",\"ref\":\"topic\"},\"base\":{\"sha\":\"" + kBase +
                  "\",\"ref\":\" \",\"repo\":{\"id\":7001,\"full_name\":\"o/r\"}}}"};
    }
    if (r.target.starts_with("/repos/o/r/pulls/5/files?per_page=10&page=")) {
      const uint32_t page = std::stoul(r.target.substr(r.target.rfind('=') + 1));
      std::string items;
      const uint32_t first = (page - 1) * 10 + 1;
      for (uint32_t i = first; i <= changed_files && i < first + 10; ++i) {
        if (!items.empty()) items += ",";
        const std::string name = !names.empty() && i - first < names.size() ? names[i - first] : "f" + std::to_string(i);
        items += "{\"filename\":\"" + name + "\",\"status\":\"modified\",\"additions\":1,\"deletions\":0,\"patch\":\"@@ -1 +1 @@\"}";
      }
      return {200, {}, "[" + items + "]"};
    }
    return {500, {}, ""};
  }
};

std::string outcome_of(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const GitHubApiError& e) {
    return e.what();
  }
}

TEST(AppPullReads, DetailsAreShapedFromTheVerifiedPull) {
  FakePull github;
  github.title = "\\u0001\\u0002";
  github.body = std::string(8191, 'x') + "\xc3\xa9" + "tail";
  github.login = "a.b";
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
  GitHubAppClient client(server.origin(), "https://web.example", test::certificates().ca_file);
  const auto d = read_pull_details(client, kUserToken, 7, 7001, 5);
  EXPECT_EQ(d.repository, (GitHubRepository{7, 7001, "o/r", true}));
  EXPECT_EQ(d.title, "Pull request");
  EXPECT_EQ(d.body.size(), 8191u);
  EXPECT_TRUE(d.body_truncated);
  EXPECT_EQ(d.author, std::nullopt);
  EXPECT_EQ(d.head_ref, "topic");
  EXPECT_EQ(d.base_ref, "Unknown branch");
  EXPECT_EQ(d.revision, (GitHubPrRevision{kHead, kBase}));
  EXPECT_EQ(d.url, "https://web.example/o/r/pull/5");
  EXPECT_EQ(d.updated_at, "2026-03-10T12:00:00Z");

  github.state = "merged";
  EXPECT_EQ(outcome_of([&] { read_pull_details(client, kUserToken, 7, 7001, 5); }), kRepositoryUnavailable);
}

TEST(AppPullReads, FilesPagesArePinnedAndBounded) {
  const GitHubPrRevision pinned{kHead, kBase};
  struct Case {
    uint32_t changed;
    uint32_t page;
    size_t files;
    std::optional<uint32_t> next;
    bool limited;
  };
  for (const Case& c : std::vector<Case>{{0, 1, 0, std::nullopt, false}, {25, 1, 10, 2, false}, {25, 2, 10, 3, false},
                                         {25, 3, 5, std::nullopt, false}, {25, 4, 0, std::nullopt, false},
                                         {100, 10, 10, std::nullopt, false}, {101, 10, 10, std::nullopt, true},
                                         {101, 1, 10, 2, true}}) {
    FakePull github;
    github.changed_files = c.changed;
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
    GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
    const auto page = read_pull_files(client, kUserToken, 7, 7001, 5, pinned, c.page);
    EXPECT_EQ(page.files.size(), c.files) << c.changed << " " << c.page;
    EXPECT_EQ(page.next_page, c.next) << c.changed << " " << c.page;
    EXPECT_EQ(page.files_limited, c.limited);
    EXPECT_EQ(page.max_pages, 10u);
    bool asked_files = false;
    for (const auto& r : server.requests()) asked_files = asked_files || r.target.find("/files?") != std::string::npos;
    EXPECT_EQ(asked_files, c.files > 0) << c.changed << " " << c.page;
  }
}

TEST(AppPullReads, RefusalsAndChanges) {
  const GitHubPrRevision pinned{kHead, kBase};
  struct Case {
    std::function<void(FakePull&)> arrange;
    GitHubPrRevision revision;
    uint32_t page;
    std::string outcome;
  };
  for (const Case& c : std::vector<Case>{
           {[](FakePull&) {}, pinned, 0, kPageOutOfRange},
           {[](FakePull&) {}, pinned, 11, kPageOutOfRange},
           {[](FakePull&) {}, {std::string(40, 'A'), kBase}, 1, kFullShasRequired},
           {[](FakePull&) {}, {std::string(39, 'a'), kBase}, 1, kFullShasRequired},
           {[](FakePull&) {}, {std::string(40, '0'), kBase}, 1, kFullShasRequired},
           {[](FakePull& g) { g.head_after_first_read = std::string(40, 'c'); }, pinned, 1, kPullChanged},
           {[](FakePull&) {}, {std::string(40, 'd'), kBase}, 1, kPullChanged},
           {[](FakePull& g) { g.names = {"a//b"}; }, pinned, 1, kUnexpectedResponse},
           {[](FakePull& g) { g.names = {"/a"}; }, pinned, 1, kUnexpectedResponse},
           {[](FakePull& g) { g.names = {"a/../b"}; }, pinned, 1, kUnexpectedResponse},
           {[](FakePull& g) { g.names = {"a\\tb"}; }, pinned, 1, kUnexpectedResponse},
           {[](FakePull& g) { g.names = {"x", "x"}; }, pinned, 1, kUnexpectedResponse},
           {[](FakePull& g) { g.names = {".github/...", "b"}; }, pinned, 1, "ok"},
       }) {
    FakePull github;
    c.arrange(github);
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
    GitHubAppClient client(server.origin(), server.origin(), test::certificates().ca_file);
    EXPECT_EQ(outcome_of([&] { read_pull_files(client, kUserToken, 7, 7001, 5, c.revision, c.page); }), c.outcome)
        << c.revision.head_sha << " " << c.page;
    if (c.outcome == kPageOutOfRange || c.outcome == kFullShasRequired) {
      EXPECT_EQ(server.request_count(), 0u);
    }
  }
  EXPECT_TRUE(is_safe_repo_path(".hidden/x"));
  EXPECT_FALSE(is_safe_repo_path("a/"));
  EXPECT_FALSE(is_safe_repo_path(std::string(1025, 'a')));
  EXPECT_FALSE(is_safe_repo_path("a\xc2\x85" "b"));
}

}  // namespace
}  // namespace vesk::github
