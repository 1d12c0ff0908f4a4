#include "desktop/bots/catalog/view.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "desktop/bots/catalog/catalog_testing.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

using test::user_secret;
using vesk::testing::failure_text;

ScopedRepository granted(uint64_t installation, uint64_t id, std::string label, bool official) {
  ScopedRepository repository{installation, id, std::move(label), std::nullopt, true, "mark"};
  if (official) repository.official = OfficialScope{"https://broker.test/", "g", "t"};
  return repository;
}

class CatalogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.add_bot("ana", "Ana");
    home_.add_bot("bob", "Bob");
    home_.add_bot("cid", "Cid");
  }
  std::string identity(const char* bot) { return *verify_bot_identity(store(), bot, true); }
  CatalogStore& store() { return *home_.store; }
  test::CatalogHome home_;
};

TEST(RepositoryKey, IsTheInstallationThenTheRepositoryInDecimal) {
  EXPECT_EQ(repository_key(github::GitHubRepository{12, 3456, "o/r", false}), "12:3456");
  EXPECT_EQ(repository_key(UINT64_MAX, 0), "18446744073709551615:0");
}

TEST_F(CatalogViewTest, IdentityIsTheFoldersMarkerMadeOnlyWhenAsked) {
  EXPECT_EQ(verify_bot_identity(store(), "ana", false), std::nullopt);
  const std::string made = identity("ana");
  EXPECT_EQ(made.size(), 32u);
  EXPECT_EQ(verify_bot_identity(store(), "ana", false), made);
  EXPECT_EQ(identity("ana"), made);
  EXPECT_EQ(failure_text<CatalogError>([&] { verify_bot_identity(store(), "nobody", true); }),
            kBotNoLongerAvailable);
  EXPECT_EQ(failure_text<CatalogError>([&] { verify_bot_identity(store(), "../ana", false); }),
            kBotNoLongerAvailable);
}

TEST_F(CatalogViewTest, ShowsEachBotItsOwnGrantsSortedByLabelThenId) {
  const std::string github = home_.add_account(CatalogProvider::Github, user_secret("a"));
  const std::string linear = home_.add_account(CatalogProvider::Linear, user_secret("b"));
  const std::string ana = identity("ana");
  add_assignment(store(), ana, github, granted(9, 1, "x/app", true));
  add_assignment(store(), ana, github, granted(10, 1, "x/app", true));
  add_assignment(store(), ana, github, granted(1, 1, "x/api", false));
  add_assignment(store(), ana, linear, std::nullopt);
  add_assignment(store(), identity("bob"), github, granted(3, 3, "x/bob", true));

  const CatalogView view = build_catalog_view(store(), ana);
  ASSERT_EQ(view.accounts.size(), 2u);
  const CatalogAccountView& gh = view.accounts[0];
  EXPECT_TRUE(gh.assigned);
  EXPECT_EQ(gh.repository, "x/api");
  EXPECT_EQ(gh.grants,
            (std::vector<CatalogGrantView>{
                {"1:1", "x/api", false}, {"10:1", "x/app", true}, {"9:1", "x/app", true}}));
  EXPECT_TRUE(gh.used_by.empty());
  const CatalogAccountView& ln = view.accounts[1];
  EXPECT_TRUE(ln.assigned);
  EXPECT_TRUE(ln.grants.empty());
  EXPECT_EQ(ln.repository, std::nullopt);
  EXPECT_EQ(view.prompt, std::nullopt);
  EXPECT_FALSE(view.remote_revoked);

  // A bot without identity holds nothing; the Settings view names each bot using an account once.
  for (const CatalogAccountView& account : build_catalog_view(store(), std::nullopt).accounts) {
    EXPECT_FALSE(account.assigned);
    EXPECT_TRUE(account.grants.empty());
  }
  const CatalogView settings = build_catalog_view(store(), std::nullopt);
  EXPECT_EQ(settings.accounts[0].used_by, (std::vector<std::string>{"Ana", "Bob"}));
  EXPECT_EQ(settings.accounts[1].used_by, (std::vector<std::string>{"Ana"}));
}

TEST_F(CatalogViewTest, ListsTheBotsConnectorsWithTheirOperations) {
  EXPECT_EQ(list_bot_connectors(store(), "cid"), R"({"connections":[]})");
  const std::string github = home_.add_account(CatalogProvider::Github, user_secret("a"));
  const std::string sentry = home_.add_account(CatalogProvider::Sentry, user_secret("b"));
  const std::string ana = identity("ana");
  add_assignment(store(), ana, sentry, std::nullopt);
  add_assignment(store(), ana, github, granted(1, 2, "o/r", true));
  EXPECT_EQ(list_bot_connectors(store(), "cid"), R"({"connections":[]})");
  EXPECT_EQ(
      list_bot_connectors(store(), "ana"),
      R"({"connections":[{"provider":"github","server":null,"repository":"o/r",)"
      R"("repositories":[{"id":"1:2","label":"o/r","canComment":true}],"commentReviews":true,)"
      R"("operations":[["summarize_repository","Read open pull requests, checks and recent CI runs. )"
      R"(Empty arguments."]],"readOnly":true},)"
      R"({"provider":"sentry","server":"sentry","repository":null,"repositories":[],"commentReviews":false,)"
      R"("operations":[["find_organizations","List accessible organizations. Empty arguments."],)"
      R"(["search_issues","Search issues. Supply organizationSlug and query."],)"
      R"(["get_issue_details","Read an issue. Supply organizationSlug and issueId."]],"readOnly":true}]})");
}

TEST_F(CatalogViewTest, FindsTheFirstGrantOfTheProviderAndRepository) {
  const std::string github = home_.add_account(CatalogProvider::Github, user_secret("a"));
  const std::string linear = home_.add_account(CatalogProvider::Linear, user_secret("b"));
  add_assignment(store(), "o", linear, std::nullopt);
  add_assignment(store(), "o", github, granted(1, 2, "o/a", false));
  add_assignment(store(), "o", github, granted(1, 3, "o/b", false));
  const Saved saved = read_connector_settings(store());
  EXPECT_EQ(
      find_granted_assignment(saved, "o", CatalogProvider::Github, std::nullopt)->repository->label,
      "o/a");
  EXPECT_EQ(find_granted_assignment(saved, "o", CatalogProvider::Github,
                                    std::pair<uint64_t, uint64_t>{1, 3})
                ->repository->label,
            "o/b");
  EXPECT_EQ(find_granted_assignment(saved, "o", CatalogProvider::Github,
                                    std::pair<uint64_t, uint64_t>{2, 3}),
            std::nullopt);
  EXPECT_EQ(find_granted_assignment(saved, "o", CatalogProvider::Sentry, std::nullopt),
            std::nullopt);
  EXPECT_EQ(find_granted_assignment(saved, "p", CatalogProvider::Linear, std::nullopt),
            std::nullopt);
}

TEST_F(CatalogViewTest, BrokerCallsNeedTheBrokerTheAccountWasMadeWith) {
  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "https://broker.test/", 1);
  EXPECT_TRUE(build_catalog_view(store(), std::nullopt).official_github_ready);
  EXPECT_EQ(check_broker_origin("https://broker.test/").origin_text(), "https://broker.test/");
  EXPECT_EQ(failure_text<CatalogError>([] { check_broker_origin("https://other.test/"); }),
            kBrokerServiceChanged);
  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "", 1);
  EXPECT_FALSE(build_catalog_view(store(), std::nullopt).official_github_ready);
  EXPECT_EQ(failure_text<CatalogError>([] { check_broker_origin("https://broker.test/"); }),
            kBrokerServiceChanged);
  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "ftp://x", 1);
  EXPECT_FALSE(build_catalog_view(store(), std::nullopt).official_github_ready);
  EXPECT_EQ(failure_text<CatalogError>([] { check_broker_origin("ftp://x"); }),
            github::kInvalidBrokerAddress);
  ::unsetenv("VESK_OFFICIAL_GITHUB_BROKER_URL");
}

TEST_F(CatalogViewTest, NamesTheSignInPagesOfTheConfiguredServices) {
  using Endpoints = std::vector<CatalogSignInEndpoint>;
  EXPECT_EQ(build_catalog_view(store(), std::nullopt).sign_in_endpoints,
            (Endpoints{{CatalogProvider::Linear, "https://mcp.linear.app/authorize"},
                       {CatalogProvider::Sentry, "https://mcp.sentry.dev/oauth/authorize"}}));
  ::setenv("VESK_LINEAR_MCP_URL", "http://127.0.0.1:4100/", 1);
  EXPECT_EQ(build_catalog_view(store(), std::nullopt).sign_in_endpoints.front().url,
            "http://127.0.0.1:4100/authorize");
  ::unsetenv("VESK_LINEAR_MCP_URL");
}

}  // namespace
}  // namespace vesk::desktop::bots
