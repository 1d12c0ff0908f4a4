// A bot's pull-request reads, review preparation and publication through its catalog grants,
// against a fake broker: the read pinned to the event's head, grants looked up again after the
// network, and a prepared review that survives only as long as its grant.
#include "desktop/bots/catalog/pull_reads.hpp"

#include <gtest/gtest.h>

#include "desktop/bots/catalog/catalog_testing.hpp"
#include "desktop/bots/catalog/flows_testing.hpp"
#include "desktop/bots/catalog/repository_grants.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

using test::FakeBroker;

const std::string kHead(40, 'a');
const std::string kBase(40, 'b');
const std::string kScopeToken(43, 's');

github::GitHubPullRequestDetails pull(std::string head = kHead, std::string state = "open",
                                      std::string base = kBase) {
  github::GitHubPullRequestDetails p;
  p.repository = {7, 42, "octo/repo", false};
  p.id = 900;
  p.number = 5;
  p.revision = {std::move(head), std::move(base)};
  p.title = "Fix";
  p.state = std::move(state);
  p.head_ref = "fix";
  p.base_ref = "main";
  p.url = "https://github.com/octo/repo/pull/5";
  return p;
}

class CatalogPullReads : public ::testing::Test {
 protected:
  void SetUp() override {
    grant("octo/repo", "g1", true);
    broker_.answer_json("/v1/pull", core::json::to_string(pull()));
  }
  void grant(const std::string& label, const std::string& generation, bool can_comment,
             bool official = true) {
    bot_.grant(label, generation, can_comment, official);
  }
  std::string read(std::optional<uint32_t> page = std::nullopt, const std::string& head = kHead) {
    return read_event_pull_request(*home_.store, "ana", 42, 5, head, page);
  }

  FakeBroker broker_;
  test::BrokerGrantedBot bot_{broker_};
  test::CatalogHome& home_ = bot_.home;
  const std::string& owner_ = bot_.owner;
  const std::string& account_ = bot_.account;
};

TEST_F(CatalogPullReads, TheEventsPullRequestIsReadAtItsHead) {
  EXPECT_EQ(read(), core::json::to_string(pull()));
  const auto asked = broker_.requests_to("/v1/pull");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("authorization"), "Bearer " + kScopeToken);

  // A files page is read at the revision of the pull request just read.
  github::GitHubPullFilesPage files;
  files.revision = pull().revision;
  files.page = 2;
  broker_.answer_json("/v1/files", core::json::to_string(files));
  EXPECT_EQ(read(2), core::json::to_string(files));
  const std::string body = broker_.requests_to("/v1/files").at(0).body;
  EXPECT_NE(body.find(kHead), std::string::npos);
  EXPECT_NE(body.find(kBase), std::string::npos);

  for (const auto& live : {pull(std::string(39, 'a') + "d"), pull(kHead, "closed")}) {
    broker_.answer_json("/v1/pull", core::json::to_string(live));
    EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] { read(); }), kEventPullChanged);
  }
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { read_event_pull_request(*home_.store, "ana", 43, 5, kHead, std::nullopt); }),
            kNotGranted);
}

TEST_F(CatalogPullReads, AGrantRemovedDuringTheReadIsNotAnsweredFrom) {
  broker_.on_request([&](const vesk::testing::RecordedRequest& r) {
    if (test::path_of(r.target) == "/v1/pull")
      remove_assignments(*home_.store, owner_, account_, std::nullopt);
  });
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] { read(); }), kNotGranted);
}

TEST_F(CatalogPullReads, AGrantWithoutBrokerScopeNeedsLocalGitHubCredentials) {
  remove_assignments(*home_.store, owner_, account_, std::nullopt);
  grant("octo/repo", "", false, false);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] { read(); }), kNotLocalGitHub);
  EXPECT_EQ(broker_.request_count(), 0u);
  home_.add_bot("bob", "Bob");  // no connections identity
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { read_event_pull_request(*home_.store, "bob", 42, 5, kHead, std::nullopt); }),
            kNotGranted);
}

TEST_F(CatalogPullReads, TheBotToolReadsOnlyThroughTheOfficialApp) {
  remove_assignments(*home_.store, owner_, account_, std::nullopt);
  for (const bool can_comment : {false, true}) {
    SCOPED_TRACE(can_comment);
    grant("octo/repo", "", can_comment, false);
    for (const std::optional<uint32_t> page : {std::optional<uint32_t>(), std::optional(2u)}) {
      EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                    [&] { read_pull_request_for_bot(*home_.store, "ana", "7:42", 5, page); }),
                kConnectOfficialApp);
    }
    remove_assignments(*home_.store, owner_, account_, std::nullopt);
  }
  EXPECT_EQ(broker_.request_count(), 0u);
}

TEST_F(CatalogPullReads, TheBotToolReadsThePullRequestOrOneFilesPageUnderAnUnchangedGrant) {
  EXPECT_EQ(read_pull_request_for_bot(*home_.store, "ana", "7:42", 5, std::nullopt),
            core::json::to_string(pull()));
  github::GitHubPullFilesPage files;
  files.revision = pull().revision;
  files.page = 2;
  broker_.answer_json("/v1/files", core::json::to_string(files));
  EXPECT_EQ(read_pull_request_for_bot(*home_.store, "ana", std::nullopt, 5, 2),
            core::json::to_string(files));

  // Linked again while the broker answers: the data read is not given.
  broker_.on_request([&](const vesk::testing::RecordedRequest& r) {
    if (test::path_of(r.target) == "/v1/pull") grant("octo/repo", "g9", true);
  });
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { read_pull_request_for_bot(*home_.store, "ana", "7:42", 5, std::nullopt); }),
            kConnectionChanged);
  broker_.on_request([&](const vesk::testing::RecordedRequest& r) {
    if (test::path_of(r.target) == "/v1/pull")
      remove_assignments(*home_.store, owner_, account_, std::nullopt);
  });
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { read_pull_request_for_bot(*home_.store, "ana", "7:42", 5, std::nullopt); }),
            kNotGranted);
}

TEST_F(CatalogPullReads, AReviewIsPreparedOnlyForTheLiveRevisionAndPublishedOnlyUnderItsGrant) {
  const github::GitHubReviewDraft draft{"Looks good.", {}};
  const PreparedGitHubReview prepared =
      prepare_github_review(*home_.store, "ana", std::nullopt, 5, pull().revision, draft);
  EXPECT_EQ(prepared.repository, "octo/repo");
  EXPECT_EQ(prepared.generation, "g1");
  EXPECT_EQ(prepared.review, (github::Review{5, pull().revision, draft}));
  EXPECT_TRUE(broker_.requests_to("/v1/review").empty());

  // The base moved: refused although the head is the same.
  EXPECT_EQ(
      vesk::testing::failure_text<CatalogError>([&] {
        prepare_github_review(*home_.store, "ana", "7:42", 5, {kHead, std::string(40, 'c')}, draft);
      }),
      kReviewTargetChanged);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] {
              prepare_github_review(*home_.store, "ana", "7:42", 5, {kHead, "short"}, draft);
            }),
            "A complete GitHub head and base SHA are required.");

  github::GitHubPublishedReview published{77, kHead,
                                          "https://github.com/octo/repo/pull/5#review-77"};
  broker_.answer_json("/v1/review", core::json::to_string(published));
  PreparedGitHubReview other_case = prepared;
  other_case.repository = "Octo/Repo";
  EXPECT_EQ(publish_prepared_review(*home_.store, "ana", other_case), published);
  const auto posted = broker_.requests_to("/v1/review");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].header("authorization"), "Bearer " + kScopeToken);
  EXPECT_EQ(core::json::from_str<github::Review>(posted[0].body), prepared.review);

  // Linking the repository again (a new generation) makes the prepared review stale.
  grant("octo/repo", "g2", true);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { publish_prepared_review(*home_.store, "ana", prepared); }),
            kReviewGrantChanged);
  // Without the comment right nothing is prepared, before any network exchange.
  grant("octo/repo", "g2", false);
  const size_t asked = broker_.request_count();
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] {
              prepare_github_review(*home_.store, "ana", std::nullopt, 5, pull().revision, draft);
            }),
            kReadOnlyRepository);
  EXPECT_EQ(broker_.request_count(), asked);
}

}  // namespace
}  // namespace vesk::desktop::bots
