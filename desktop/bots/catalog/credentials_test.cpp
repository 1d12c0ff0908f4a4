// The catalog's credential operations against a fake sign-in service and a fake broker: renewal
// at 30 and 31 seconds before expiry on an injected clock, the two failure classes, storing an
// account that cannot be stored, and revocations at the broker.
#include "desktop/bots/catalog/credentials.hpp"

#include <gtest/gtest.h>

#include "desktop/bots/catalog/flows_testing.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

using test::FakeBroker;
using test::FakeMcpProvider;

core::secrets::Sealer test_sealer() {
  core::secrets::Sealer::Key key{};
  key.fill(3);
  return core::secrets::Sealer(key);
}

constexpr int64_t kNow = 1'800'000'000;

class CatalogCredentials : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VESK_LINEAR_MCP_URL", provider_.endpoints().origin.c_str(), 1);
    broker_.configure();
  }
  void TearDown() override {
    ::unsetenv("VESK_LINEAR_MCP_URL");
    ::unsetenv("VESK_OFFICIAL_GITHUB_BROKER_URL");
  }
  std::string add(CatalogProvider provider, github::Secret secret) {
    add_catalog_account(*store_, "label", provider, std::move(secret));
    return read_connector_settings(*store_).accounts.back().id;
  }
  github::Secret stored(const std::string& id) { return get_catalog_account(*store_, id).secret; }
  std::string refresh_failure(const std::string& id, int64_t now = kNow) {
    return vesk::testing::failure_text<CatalogError>(
        [&] { refresh_github_connection(*store_, id, now); });
  }
  std::string file() const { return vesk::testing::read_file(store_->accounts_path); }

  FakeMcpProvider provider_{CatalogApp::Linear};
  FakeBroker broker_;
  vesk::testing::TempDir home_;
  std::shared_ptr<CatalogStore> store_ = new_catalog_store(home_ / "bots", test_sealer());
};

TEST_F(CatalogCredentials, AnMcpGrantIsRenewedOnlyWithinThirtySecondsOfItsExpiry) {
  const OAuthGrant grant{CatalogApp::Linear, "old-access", kNow + 31, "client-1", "old-refresh"};
  const std::string id = add(CatalogProvider::Linear, mcp_secret(grant));
  EXPECT_EQ(std::get<github::OfficialMcpSecret>(refresh_github_connection(*store_, id, kNow)).grant,
            grant);
  EXPECT_TRUE(provider_.requests_to("/token").empty());

  const github::Secret renewed = refresh_github_connection(*store_, id, kNow + 1);
  const OAuthGrant fresh = std::get<github::OfficialMcpSecret>(renewed).grant;
  EXPECT_EQ(fresh.access_token, "access-1");
  EXPECT_EQ(fresh.refresh_token, "refresh-1");
  EXPECT_EQ(fresh.client_id, "client-1");
  EXPECT_EQ(std::get<github::OfficialMcpSecret>(stored(id)).grant, fresh);
  EXPECT_NE(provider_.requests_to("/token").at(0).body.find("refresh_token=old-refresh"),
            std::string::npos);
  // Sealed on disk: no token text in the clear.
  for (const char* token : {"access-1", "refresh-1", "old-access"})
    EXPECT_EQ(file().find(token), std::string::npos);

  // A grant without expiry is never renewed.
  const std::string sentry_free =
      add(CatalogProvider::Sentry, mcp_secret({CatalogApp::Sentry, "a", std::nullopt, "c", "r"}));
  EXPECT_EQ(refresh_failure(sentry_free, INT64_MAX - 10), "(no failure)");
}

TEST_F(CatalogCredentials, RefreshFailuresAreExpiredOrTemporaryAndStoreNothing) {
  struct Case {
    vesk::testing::CannedResponse answer;
    const char* sentence;
  };
  const std::vector<Case> cases = {
      {{400, {}, R"({"error":"invalid_grant"})"}, kRefreshExpired},
      {{401, {}, R"({"error":"invalid_client"})"}, kRefreshExpired},
      {{503, {}, ""}, kRefreshTemporary},
      {{400, {}, R"({"error":"server_error"})"}, kRefreshTemporary},
      {{200, {}, R"({"access_token":"x","token_type":"mac"})"}, kRefreshTemporary},
  };
  const OAuthGrant grant{CatalogApp::Linear, "old-access", kNow + 30, "client-1", "old-refresh"};
  const std::string id = add(CatalogProvider::Linear, mcp_secret(grant));
  for (const Case& c : cases) {
    provider_.set("/token", c.answer);
    EXPECT_EQ(refresh_failure(id), c.sentence) << c.answer.body;
    EXPECT_EQ(std::get<github::OfficialMcpSecret>(stored(id)).grant, grant);
  }
  // A grant that has no refresh token needs a new sign-in, without any request.
  const size_t sent = provider_.requests().size();
  const std::string bare =
      add(CatalogProvider::Sentry, mcp_secret({CatalogApp::Sentry, "a", kNow, "c", std::nullopt}));
  EXPECT_EQ(refresh_failure(bare), kRefreshExpired);
  EXPECT_EQ(provider_.requests().size(), sent);
}

TEST_F(CatalogCredentials, GitHubUserTokensAreRenewedOnlyWhenDueAndRenewable) {
  struct Case {
    const char* name;
    github::GitHubUserSecret secret;
    const char* sentence;  // empty: returned unchanged
  };
  const std::vector<Case> cases = {
      {"no expiry", {"Iv1.abcdefghijkl", "ghu_a", "ghr_bad", kNow - 5, std::nullopt}, ""},
      {"31 seconds left", {"Iv1.abcdefghijkl", "ghu_a", "ghr_r", std::nullopt, kNow + 31}, ""},
      {"refresh token expired now",
       {"Iv1.abcdefghijkl", "ghu_a", "ghr_r", kNow, kNow + 30},
       kRefreshExpired},
      {"no refresh token",
       {"Iv1.abcdefghijkl", "ghu_a", std::nullopt, std::nullopt, kNow + 30},
       kRefreshExpired},
      {"plain client id",
       {"abc", "ghu_a", "ghr_" + std::string(30, 'r'), std::nullopt, kNow},
       kRefreshTemporary},
      {"refresh token without its prefix",
       {"Iv1.abcdefghijkl", "ghu_a", std::string(30, 'r'), std::nullopt, kNow},
       kRefreshExpired},
  };
  for (const Case& c : cases) {
    vesk::testing::TempDir home;
    auto store = new_catalog_store(home / "bots", test_sealer());
    add_catalog_account(*store, "me", CatalogProvider::Github, c.secret);
    const std::string id = read_connector_settings(*store).accounts.back().id;
    std::string failure;
    try {
      EXPECT_EQ(std::get<github::GitHubUserSecret>(refresh_github_connection(*store, id, kNow)),
                c.secret)
          << c.name;
    } catch (const CatalogError& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, c.sentence) << c.name;
    EXPECT_EQ(std::get<github::GitHubUserSecret>(get_catalog_account(*store, id).secret), c.secret)
        << c.name;
  }
  // A broker account is returned as it is, also when the broker address changed since.
  const github::Secret official = github::GitHubOfficialSecret{"https://old.example/", "t"};
  const std::string id = add(CatalogProvider::Github, official);
  EXPECT_EQ(std::get<github::GitHubOfficialSecret>(refresh_github_connection(*store_, id, kNow)),
            std::get<github::GitHubOfficialSecret>(official));
}

TEST_F(CatalogCredentials, ADueGitHubUserTokenIsRenewedWithItsClientIdAsChecked) {
  const std::string refresh = "ghr_" + std::string(36, 'o');
  const std::string fresh_user = "ghu_" + std::string(36, 'n');
  const std::string fresh_refresh = "ghr_" + std::string(36, 'r');
  vesk::testing::FakeHttpsServer github(
      test::catalog_certificates(), [&](const vesk::testing::RecordedRequest&) {
        return vesk::testing::CannedResponse{
            200,
            {{"Content-Type", "application/json"}},
            R"({"access_token":")" + fresh_user + R"(","refresh_token":")" + fresh_refresh +
                R"(","token_type":"bearer","scope":"","expires_in":28800,)" +
                R"("refresh_token_expires_in":15897600})"};
      });
  store_->github_config = github::GitHubAppClient(github.origin(), github.origin(),
                                                  test::catalog_certificates().ca_file);
  const std::string id = add(
      CatalogProvider::Github,
      github::GitHubUserSecret{" Iv1.abcdefghijkl\n", "ghu_a", refresh, std::nullopt, kNow + 30});

  const auto renewed =
      std::get<github::GitHubUserSecret>(refresh_github_connection(*store_, id, kNow));
  EXPECT_EQ(renewed.access_token, fresh_user);
  EXPECT_EQ(renewed.refresh_token, fresh_refresh);
  EXPECT_EQ(std::get<github::GitHubUserSecret>(stored(id)), renewed);
  const auto seen = github.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body,
            "client_id=Iv1.abcdefghijkl&grant_type=refresh_token&refresh_token=" + refresh);
}

TEST_F(CatalogCredentials, AnAccountThatCannotBeStoredIsTakenBackOnlyAtTheBroker) {
  const std::string token(43, 'T');
  broker_.answer_with("/v1/disconnect", {test::receipt(true)});
  store_connected_account(*store_, "octo", CatalogProvider::Github,
                          github::GitHubOfficialSecret{broker_.address(), token});
  EXPECT_EQ(broker_.request_count(), 0u);
  try {
    store_connected_account(*store_, "octo2", CatalogProvider::Github,
                            github::GitHubOfficialSecret{broker_.address(), std::string(43, 'U')});
    ADD_FAILURE();
  } catch (const CatalogError& error) {
    EXPECT_STREQ(error.what(), kAccountAlreadyConnected);
  }
  const auto disconnected = broker_.requests_to("/v1/disconnect");
  ASSERT_EQ(disconnected.size(), 1u);
  EXPECT_EQ(disconnected[0].header("authorization"), "Bearer " + std::string(43, 'U'));

  const github::Secret linear = mcp_secret({CatalogApp::Linear, "a", std::nullopt, "c", "r"});
  store_connected_account(*store_, "Linear account", CatalogProvider::Linear, linear);
  EXPECT_THROW(store_connected_account(*store_, "Linear account", CatalogProvider::Linear, linear),
               CatalogError);
  EXPECT_TRUE(provider_.requests().empty());
}

TEST_F(CatalogCredentials, RevokingABotsRepositoriesAsksTheBrokerForEachGrant) {
  const std::string account =
      add(CatalogProvider::Github,
          github::GitHubOfficialSecret{broker_.address(), std::string(43, 'A')});
  const auto grant_three = [&](const std::string& origin) {
    for (uint64_t repo = 1; repo <= 3; ++repo) {
      add_assignment(*store_, "owner", account,
                     ScopedRepository{7, repo, "octo/r" + std::to_string(repo),
                                      OfficialScope{origin, "g" + std::to_string(repo),
                                                    std::string(42, 'a') + char('0' + repo)},
                                      true, ""});
    }
  };
  grant_three(broker_.address());
  broker_.answer_with("/v1/revoke", {{500, {}, ""}, {500, {}, ""}, test::receipt(true)});
  EXPECT_TRUE(revoke_bot_assignments(*store_, "owner", account, std::nullopt));
  EXPECT_EQ(broker_.requests_to("/v1/revoke").size(), 3u);
  EXPECT_TRUE(read_connector_settings(*store_).assignments.empty());

  grant_three(broker_.address());
  broker_.answer_with("/v1/revoke", {test::receipt(false)});
  EXPECT_FALSE(
      revoke_bot_assignments(*store_, "owner", account, std::pair<uint64_t, uint64_t>{7, 2}));
  EXPECT_EQ(broker_.requests_to("/v1/revoke").size(), 4u);
  EXPECT_EQ(read_connector_settings(*store_).assignments.size(), 2u);
  EXPECT_FALSE(revoke_bot_assignments(*store_, "owner", account, std::nullopt));
  EXPECT_EQ(broker_.requests_to("/v1/revoke").size(), 6u);

  // Grants of another broker address are removed without asking anyone.
  grant_three("https://old-broker.example/");
  EXPECT_FALSE(revoke_bot_assignments(*store_, "owner", account, std::nullopt));
  EXPECT_EQ(broker_.requests_to("/v1/revoke").size(), 6u);
  EXPECT_TRUE(read_connector_settings(*store_).assignments.empty());
  EXPECT_FALSE(revoke_bot_assignments(*store_, std::nullopt, account, std::nullopt));
}

TEST_F(CatalogCredentials, RemovedAccountsAreRevokedAtTheirService) {
  EXPECT_FALSE(disconnect_account_remotely(
      github::GitHubUserSecret{"Iv1.abcdefghijkl", "ghu_a", {}, {}, {}}));
  EXPECT_EQ(broker_.request_count(), 0u);
  broker_.answer_with("/v1/disconnect", {test::receipt(true), test::receipt(false)});
  const github::Secret official =
      github::GitHubOfficialSecret{broker_.address(), std::string(43, 'B')};
  EXPECT_TRUE(disconnect_account_remotely(official));
  EXPECT_FALSE(disconnect_account_remotely(official));
  EXPECT_FALSE(disconnect_account_remotely(
      github::GitHubOfficialSecret{"https://old-broker.example/", std::string(43, 'B')}));
  EXPECT_EQ(broker_.request_count(), 2u);

  EXPECT_TRUE(
      disconnect_account_remotely(mcp_secret({CatalogApp::Linear, "acc", 1, "client-1", "ref"})));
  EXPECT_EQ(provider_.requests_to("/revoke").size(), 2u);
  provider_.set("/revoke", {500, {}, ""});
  EXPECT_FALSE(
      disconnect_account_remotely(mcp_secret({CatalogApp::Linear, "acc", 1, "client-1", "ref"})));
}

}  // namespace
}  // namespace vesk::desktop::bots
