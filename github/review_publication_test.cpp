#include "github/review_publication.hpp"

#include <gtest/gtest.h>

#include "github/app_pull_reads.hpp"
#include "github/https_fixture.hpp"
#include "github/patch_anchors.hpp"

namespace vesk::github {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

const std::string kToken = "ghs_" + std::string(30, 's');
const std::string kHead = std::string(39, 'a') + "1";
const std::string kBase = std::string(39, 'b') + "2";
const GitHubPrRevision kRevision{kHead, kBase};

std::string outcome_of(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const GitHubApiError& e) {
    return e.what();
  } catch (const ReviewNotConfirmed& e) {
    return e.what();
  }
}

TEST(ReviewDraft, Bounds) {
  const auto comment = [](std::string path, uint32_t line, GitHubReviewSide side, std::string body = "c") {
    return GitHubInlineComment{std::move(path), line, side, std::move(body)};
  };
  const auto R = GitHubReviewSide::Right;
  const auto L = GitHubReviewSide::Left;
  std::vector<GitHubInlineComment> twelve, thirteen;
  for (uint32_t i = 1; i <= 13; ++i) (i <= 12 ? twelve : thirteen).push_back(comment("a", i, R));
  thirteen.insert(thirteen.begin(), twelve.begin(), twelve.end());
  struct Case {
    GitHubPrRevision revision;
    GitHubReviewDraft draft;
    std::string outcome;
  };
  for (const Case& c : std::vector<Case>{
           {kRevision, {"ok", twelve}, "ok"},
           {kRevision, {"ok", thirteen}, kDraftOutOfBounds},
           {kRevision, {std::string(12'288, 'x'), {}}, "ok"},
           {kRevision, {std::string(12'289, 'x'), {}}, kDraftOutOfBounds},
           {kRevision, {" \n \n", {}}, kDraftOutOfBounds},
           {kRevision, {"a\tb\r\nc", {}}, "ok"},
           {kRevision, {"a\xc2\x85" "b", {}}, kDraftOutOfBounds},
           {kRevision, {"a\x1b" "b", {}}, kDraftOutOfBounds},
           {kRevision, {"b", {comment("a", 1, R, std::string(4096, 'x'))}}, "ok"},
           {kRevision, {"b", {comment("a", 1, R, std::string(4097, 'x'))}}, kDraftOutOfBounds},
           {kRevision, {"b", {comment("a", 1, R), comment("a", 1, L)}}, "ok"},
           {kRevision, {"b", {comment("a", 1, R, "x"), comment("a", 1, R, "y")}}, kDraftOutOfBounds},
           {kRevision, {"b", {comment("a", 0, R)}}, kDraftOutOfBounds},
           {kRevision, {"b", {comment("/a", 1, R)}}, kDraftOutOfBounds},
           {{std::string(40, 'A'), kBase}, {"b", {}}, kFullShasRequired},
       }) {
    EXPECT_EQ(outcome_of([&] { validate_review_draft(c.revision, c.draft); }), c.outcome) << c.draft.body.size();
  }
  EXPECT_EQ(review_request_body(kRevision, {"Looks \"ok\"", {}}),
            "{\"event\":\"COMMENT\",\"commit_id\":\"" + kHead + "\",\"body\":\"Looks \\\"ok\\\"\"}");
  EXPECT_EQ(review_request_body(kRevision, {"b", {comment("src/a.cc", 3, R, "why")}}),
            "{\"event\":\"COMMENT\",\"commit_id\":\"" + kHead +
                "\",\"body\":\"b\",\"comments\":[{\"path\":\"src/a.cc\",\"line\":3,\"side\":\"RIGHT\",\"body\":\"why\"}]}");
}

// The repository octo/demo (id 345) with pull request 7 and one changed file "src/a.cc".
struct FakeReviewGitHub {
  std::string origin;
  std::string state = "open";
  std::string state_on_second_read;
  std::string head = kHead;
  std::string answer_state = "COMMENTED";
  std::string answer_commit = kHead;
  int pull_reads = 0;

  CannedResponse answer(const RecordedRequest& r) {
    if (r.target == "/installation/repositories?per_page=2&page=1") {
      return {200, {}, "{\"total_count\":1,\"repositories\":[{\"id\":345,\"full_name\":\"octo/demo\"}]}"};
    }
    if (r.target == "/repos/octo/demo/pulls/7") {
      ++pull_reads;
      const std::string s = pull_reads > 1 && !state_on_second_read.empty() ? state_on_second_read : state;
      return {200, {},
              "{\"id\":900,\"number\":7,\"title\":\"t\",\"state\":\"" + s +
                  "\",\"draft\":false,\"merged\":false,\"changed_files\":1,\"updated_at\":\"\","
                  "\"head\":{\"sha\":\"" + head + "\",\"ref\":\"h\"},\"base\":{\"sha\":\"" + kBase +
                  "\",\"ref\":\"m\",\"repo\":{\"id\":345,\"full_name\":\"octo/demo\"}}}"};
    }
    if (r.target == "/repos/octo/demo/pulls/7/files?per_page=10&page=1") {
      return {200, {},
              "[{\"filename\":\"src/a.cc\",\"status\":\"modified\",\"additions\":1,\"deletions\":1,"
              "\"patch\":\"@@ -1,2 +1,2 @@\\n a\\n-b\\n+c\"}]"};
    }
    if (r.target == "/repos/octo/demo/pulls/7/reviews" && r.method == "POST") {
      return {200, {},
              "{\"id\":99,\"state\":\"" + answer_state + "\",\"commit_id\":\"" + answer_commit +
                  "\",\"pull_request_url\":\"" + origin + "/repos/octo/demo/pulls/7\"}"};
    }
    return {500, {}, ""};
  }
};

TEST(ReviewPublication, PublishesOnlyWhatIsPinnedAndAnchored) {
  const GitHubInlineComment anchored{"src/a.cc", 2, GitHubReviewSide::Right, "why"};
  const GitHubInlineComment outside{"src/a.cc", 9, GitHubReviewSide::Right, "why"};
  struct Case {
    std::function<void(FakeReviewGitHub&)> arrange;
    std::vector<GitHubInlineComment> comments;
    std::string outcome;
    std::vector<std::string> targets;  // requests in order
  };
  const std::string scope = "/installation/repositories?per_page=2&page=1";
  const std::string pull = "/repos/octo/demo/pulls/7";
  const std::string files = "/repos/octo/demo/pulls/7/files?per_page=10&page=1";
  const std::string reviews = "/repos/octo/demo/pulls/7/reviews";
  const std::string not_confirmed = "GitHub did not confirm the review. Check the pull request before trying again.";
  for (const Case& c : std::vector<Case>{
           {[](FakeReviewGitHub&) {}, {}, "ok", {scope, pull, reviews}},
           {[](FakeReviewGitHub&) {}, {anchored}, "ok", {scope, pull, files, pull, reviews}},
           {[](FakeReviewGitHub&) {}, {outside}, kNotAnchored, {scope, pull, files}},
           {[](FakeReviewGitHub& g) { g.head = std::string(40, 'c'); }, {}, kPullChanged, {scope, pull}},
           {[](FakeReviewGitHub& g) { g.state = "closed"; }, {}, kNoLongerOpen, {scope, pull}},
           {[](FakeReviewGitHub& g) { g.state_on_second_read = "closed"; }, {anchored}, kPullChanged,
            {scope, pull, files, pull}},
           {[](FakeReviewGitHub& g) { g.answer_state = "APPROVED"; }, {}, not_confirmed, {scope, pull, reviews}},
           {[](FakeReviewGitHub& g) { g.answer_commit = std::string(40, 'e'); }, {}, not_confirmed, {scope, pull, reviews}},
       }) {
    FakeReviewGitHub github;
    c.arrange(github);
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) { return github.answer(r); });
    github.origin = server.origin();
    InstallationClient credential{GitHubAppClient(server.origin(), "https://web.example", test::certificates().ca_file),
                                  kToken, 345};
    GitHubPublishedReview published;
    EXPECT_EQ(outcome_of([&] { published = publish_comment_review(credential, 7, kRevision, {"Review", c.comments}); }),
              c.outcome);
    std::vector<std::string> targets;
    for (const auto& r : server.requests()) targets.push_back(r.target);
    EXPECT_EQ(targets, c.targets) << c.outcome;
    if (c.outcome == "ok") {
      EXPECT_EQ(published, (GitHubPublishedReview{99, kHead, "https://web.example/octo/demo/pull/7#pullrequestreview-99"}));
      EXPECT_EQ(server.requests().back().body, review_request_body(kRevision, {"Review", c.comments}));
    }
  }
}

}  // namespace
}  // namespace vesk::github
