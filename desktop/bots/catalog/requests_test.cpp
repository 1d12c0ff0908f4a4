#include "desktop/bots/catalog/requests.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/bots/catalog/catalog_testing.hpp"
#include "desktop/bots/catalog/commands.hpp"
#include "desktop/bots/catalog/flows_testing.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "github/api_error.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
namespace request = catalog_request;
using test::user_secret;
using vesk::testing::CannedResponse;
using vesk::testing::failure_text;
using vesk::testing::RecordedRequest;

constexpr const char* kGrantToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";  // 43 characters
constexpr const char* kAccountToken = "ACCOUNTtokenACCOUNTtokenACCOUNTtokenACCOUNT";

// The sign-in flows as far as the requests reach them: the stored secret as it is, revocations
// recorded, and the answers a test sets.
class RecordedFlows : public CatalogFlows {
 public:
  CatalogView run_sign_in(CatalogStore& store, const CatalogRequest&) override {
    ++sign_ins;
    return build_catalog_view(store, std::nullopt);
  }
  std::optional<CatalogPrompt> settings_prompt(CatalogStore&) override { return prompt; }
  github::Secret refresh_github_connection(CatalogStore& store,
                                           std::string_view account_id) override {
    return get_catalog_account(store, account_id).secret;
  }
  void revoke_official_scope(const OfficialScope& scope) override {
    std::lock_guard lock(mutex);
    revoked.push_back(scope.token);
  }
  CatalogView revoke_bot_assignments(
      CatalogStore& store, const std::optional<std::string>& owner, std::string_view account_id,
      std::optional<std::pair<uint64_t, uint64_t>> repository) override {
    bool any = false;
    if (owner) {
      for (const OfficialScope& scope : remove_assignments(store, *owner, account_id, repository)) {
        revoke_official_scope(scope);
        any = true;
      }
    }
    CatalogView view = build_catalog_view(store, owner);
    view.remote_revoked = any;
    return view;
  }
  bool disconnect_account_remotely(const Account&) override {
    if (!disconnect_answer) throw CatalogError("The provider could not be reached.");
    return *disconnect_answer;
  }

  std::mutex mutex;
  std::vector<std::string> revoked;
  std::optional<CatalogPrompt> prompt;
  std::optional<bool> disconnect_answer = true;
  int sign_ins = 0;
};

CannedResponse grant_answer(uint64_t installation, uint64_t repository,
                            std::string token = kGrantToken) {
  return {200,
          {{"Content-Type", "application/json"}},
          R"({"repository":{"installationId":)" + std::to_string(installation) + R"(,"id":)" +
              std::to_string(repository) + R"(,"fullName":"octo/repo","private":false},"token":")" +
              token + "\"}"};
}

class CatalogRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.add_bot("ana", "Ana");
    set_catalog_flows(store(), flows_);
    broker_.configure();
  }
  void TearDown() override { ::unsetenv("VESK_OFFICIAL_GITHUB_BROKER_URL"); }
  CatalogStore& store() { return *home_.store; }
  CatalogView run(std::optional<std::string> bot, std::string_view request_text) {
    return run_catalog_request(store(), bot,
                               deserialize_catalog_request(json::parse(request_text)));
  }
  std::string refused(std::optional<std::string> bot, std::string_view request_text) {
    return failure_text<CatalogError>([&] { run(bot, request_text); });
  }
  std::string broker_account() {
    return home_.add_account(CatalogProvider::Github,
                             github::GitHubOfficialSecret{broker_.address(), kAccountToken});
  }

  test::CatalogHome home_;
  std::shared_ptr<RecordedFlows> flows_ = std::make_shared<RecordedFlows>();
  test::FakeBroker broker_;
};

TEST_F(CatalogRequestsTest, AccountActionsComeFromSettingsAndBotActionsFromABot) {
  for (const char* text :
       {R"({"action":"start","provider":"linear"})", R"({"action":"poll","flowId":"f"})",
        R"({"action":"cancel","flowId":"f"})",
        R"({"action":"finishGitHub","flowId":"f","code":"c"})",
        R"({"action":"disconnect","accountId":"a"})"}) {
    EXPECT_EQ(refused("ana", text), kManageAccountsInSettings) << text;
  }
  for (const char* text :
       {R"({"action":"assign","accountId":"a"})", R"({"action":"revoke","accountId":"a"})",
        R"({"action":"revokeRepository","accountId":"a","repositoryId":"1:2"})"}) {
    EXPECT_EQ(refused(std::nullopt, text), kManageAccountsInSettings) << text;
  }
  EXPECT_EQ(refused("nobody", R"({"action":"list"})"), kBotNoLongerAvailable);
  run(std::nullopt, R"({"action":"start","provider":"linear"})");
  EXPECT_EQ(flows_->sign_ins, 1);
}

TEST_F(CatalogRequestsTest, OnlySettingsListsThePendingSignIn) {
  EXPECT_EQ(run(std::nullopt, R"({"action":"list"})").prompt, std::nullopt);
  flows_->prompt =
      CatalogPrompt{"p", CatalogProvider::Linear, "https://mcp.linear.app/authorize", false, 2};
  EXPECT_EQ(run(std::nullopt, R"({"action":"list"})").prompt, flows_->prompt);
  EXPECT_EQ(run("ana", R"({"action":"list"})").prompt, std::nullopt);
}

TEST_F(CatalogRequestsTest, AssignsLinearWithoutARepositoryOnly) {
  const std::string linear = home_.add_account(CatalogProvider::Linear, user_secret("t"));
  EXPECT_EQ(
      refused("ana", R"({"action":"assign","accountId":")" + linear + R"(","repositoryId":"1:2"})"),
      kOnlyGitHubRepositories);
  EXPECT_TRUE(read_connector_settings(store()).assignments.empty());
  const CatalogView view = run("ana", R"({"action":"assign","accountId":")" + linear + "\"}");
  EXPECT_TRUE(view.accounts.at(0).assigned);
  const Saved saved = read_connector_settings(store());
  ASSERT_EQ(saved.assignments.size(), 1u);
  EXPECT_EQ(saved.assignments[0].owner, verify_bot_identity(store(), "ana", false));
  EXPECT_EQ(saved.assignments[0].repository, std::nullopt);
  EXPECT_EQ(refused("ana", R"({"action":"assign","accountId":"gone"})"), kConnectionChanged);
}

TEST_F(CatalogRequestsTest, AssignsABrokerRepositoryOnlyAsTheBrokerConfirmsIt) {
  const std::string github = broker_account();
  const std::string assign =
      R"({"action":"assign","accountId":")" + github + R"(","canComment":true,"repositoryId":)";
  EXPECT_EQ(refused("ana", R"({"action":"assign","accountId":")" + github + "\"}"),
            kChooseBotRepository);
  for (const char* reference : {"\"01:2\"", "\"+1:2\"", "\":2\"", "\"1:\"", "\"12\"", "\"1: 2\""}) {
    EXPECT_EQ(refused("ana", assign + reference + "}"), github::kChooseRepository) << reference;
  }
  struct Row {
    const char* name;
    CannedResponse answer;
  };
  const std::vector<Row> refusals = {
      {"another repository", grant_answer(1, 3)},
      {"another installation", grant_answer(2, 2)},
      {"a token of 42 characters", grant_answer(1, 2, std::string(kGrantToken).substr(1))},
  };
  for (const Row& row : refusals) {
    broker_.answer_with("/v1/grant", {row.answer});
    EXPECT_EQ(refused("ana", assign + "\"1:2\"}"), kBrokerUnavailable) << row.name;
  }
  broker_.answer_with("/v1/grant", {CannedResponse{403, {}, "{}"}});
  EXPECT_EQ(refused("ana", assign + "\"1:2\"}"),
            github::broker_error_text(github::BrokerErrorKind::AccessRefused));
  EXPECT_TRUE(read_connector_settings(store()).assignments.empty());

  const size_t before = broker_.requests_to("/v1/grant").size();
  broker_.answer_with("/v1/grant", {grant_answer(1, 2)});
  const CatalogView view = run("ana", assign + "\"1:2\"}");
  const std::vector<RecordedRequest> sent = broker_.requests_to("/v1/grant");
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().header("authorization"), std::string("Bearer ") + kAccountToken);
  EXPECT_EQ(sent.back().body, R"({"installationId":1,"repositoryId":2})");
  EXPECT_EQ(view.accounts.at(0).grants,
            (std::vector<CatalogGrantView>{{"1:2", "octo/repo", true}}));
  const Saved saved = read_connector_settings(store());
  ASSERT_EQ(saved.assignments.size(), 1u);
  const ScopedRepository& stored = *saved.assignments[0].repository;
  EXPECT_EQ(stored.official->token, kGrantToken);
  EXPECT_EQ(stored.official->origin, broker_.address());
  EXPECT_EQ(stored.official->generation.size(), 36u);
  EXPECT_EQ(stored.webhook_generation.size(), 36u);

  // Granting it again replaces the stored grant, revokes the one it replaced and keeps the mark.
  run("ana", assign + "\"1:2\"}");
  const Saved again = read_connector_settings(store());
  ASSERT_EQ(again.assignments.size(), 1u);
  EXPECT_EQ(again.assignments[0].repository->webhook_generation, stored.webhook_generation);
  EXPECT_NE(again.assignments[0].repository->official->generation, stored.official->generation);
  EXPECT_EQ(flows_->revoked, std::vector<std::string>{kGrantToken});
}

TEST_F(CatalogRequestsTest, AGrantObtainedWhileTheBotWasReplacedIsRevokedAndNotStored) {
  const std::string github = broker_account();
  broker_.on_request([&](const RecordedRequest&) {
    // The bot is deleted and made again under its id while the broker answers.
    std::filesystem::remove_all(home_.home / "bots" / "ana");
    home_.add_bot("ana", "Ana");
  });
  broker_.answer_with("/v1/grant", {grant_answer(1, 2)});
  EXPECT_EQ(
      refused("ana", R"({"action":"assign","accountId":")" + github + R"(","repositoryId":"1:2"})"),
      kConnectionChanged);
  EXPECT_TRUE(read_connector_settings(store()).assignments.empty());
  EXPECT_EQ(flows_->revoked, std::vector<std::string>{kGrantToken});
}

TEST_F(CatalogRequestsTest, ListsTheRepositoriesOfAGitHubAccountOnly) {
  const std::string github = broker_account();
  broker_.answer_json("/v1/repositories",
                      R"([{"installationId":7,"id":9,"fullName":"o/b","private":true},)"
                      R"({"installationId":7,"id":8,"fullName":"o/a","private":false}])");
  EXPECT_EQ(
      run(std::nullopt, R"({"action":"repositories","accountId":")" + github + "\"}").repositories,
      (std::vector<CatalogRepositoryView>{{"7:9", "o/b"}, {"7:8", "o/a"}}));
  const std::string sentry = home_.add_account(
      CatalogProvider::Sentry,
      mcp_secret(OAuthGrant{CatalogApp::Sentry, "a", std::nullopt, "c", std::nullopt}));
  EXPECT_EQ(refused("ana", R"({"action":"repositories","accountId":")" + sentry + "\"}"),
            kNotGitHub);

  // An account made with another broker is not sent to this one.
  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "https://elsewhere.test/", 1);
  EXPECT_EQ(refused(std::nullopt, R"({"action":"repositories","accountId":")" + github + "\"}"),
            kBrokerServiceChanged);
}

TEST_F(CatalogRequestsTest,
       AGrantThroughTheUserTokenConfirmsTheRepositoryAtGitHubAndMayNotComment) {
  // GitHub with one read-only installation (5) holding one repository (501).
  vesk::testing::FakeHttpsServer api(
      test::catalog_certificates(), [](const RecordedRequest& r) -> CannedResponse {
        if (r.target.starts_with("/user/installations?")) {
          return {200,
                  {},
                  R"({"total_count":1,"installations":[{"id":5,"permissions":{"metadata":"read",)"
                  R"("actions":"read","checks":"read","pull_requests":"read"}}]})"};
        }
        if (r.target.starts_with("/user/installations/5/repositories?")) {
          return {
              200,
              {},
              R"({"total_count":1,"repositories":[{"id":501,"full_name":"octo/app","private":true}]})"};
        }
        return {404, {}, ""};
      });
  ::setenv("VESK_GITHUB_API_URL", api.origin().c_str(), 1);
  const std::string github = home_.add_account(
      CatalogProvider::Github, github::GitHubUserSecret{"Iv1.client", "ghu_" + std::string(30, 'u'),
                                                        std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(run("ana", R"({"action":"repositories","accountId":")" + github + "\"}").repositories,
            (std::vector<CatalogRepositoryView>{{"5:501", "octo/app"}}));
  EXPECT_EQ(refused("ana", R"({"action":"assign","accountId":")" + github +
                               R"(","repositoryId":"5:502"})"),
            github::kRepositoryUnavailable);
  const CatalogView view = run("ana", R"({"action":"assign","accountId":")" + github +
                                          R"(","repositoryId":"5:501","canComment":true})");
  EXPECT_EQ(view.accounts.at(0).grants,
            (std::vector<CatalogGrantView>{{"5:501", "octo/app", false}}));
  const ScopedRepository stored = *read_connector_settings(store()).assignments.at(0).repository;
  EXPECT_FALSE(stored.can_comment);
  EXPECT_EQ(stored.official, std::nullopt);
  EXPECT_EQ(stored.label, "octo/app");
  ::unsetenv("VESK_GITHUB_API_URL");
}

TEST_F(CatalogRequestsTest, DisconnectRemovesTheAccountLocallyWhateverItsServiceSays) {
  const std::string linear = home_.add_account(CatalogProvider::Linear, user_secret("t"));
  const std::string sentry = home_.add_account(CatalogProvider::Sentry, user_secret("u"));
  run("ana", R"({"action":"assign","accountId":")" + linear + "\"}");
  EXPECT_FALSE(
      run(std::nullopt, R"({"action":"disconnect","accountId":"unknown"})").remote_revoked);
  EXPECT_EQ(read_connector_settings(store()).accounts.size(), 2u);

  const CatalogView revoked =
      run(std::nullopt, R"({"action":"disconnect","accountId":")" + linear + "\"}");
  EXPECT_TRUE(revoked.remote_revoked);
  EXPECT_TRUE(read_connector_settings(store()).assignments.empty());
  flows_->disconnect_answer.reset();
  const CatalogView failed =
      run(std::nullopt, R"({"action":"disconnect","accountId":")" + sentry + "\"}");
  EXPECT_FALSE(failed.remote_revoked);
  EXPECT_TRUE(failed.accounts.empty());
}

TEST_F(CatalogRequestsTest, TheCommandAnswersTheMainWindowAndAnnouncesChangedGrants) {
  const std::string linear = home_.add_account(CatalogProvider::Linear, user_secret("t"));
  run("ana", R"({"action":"assign","accountId":")" + linear + "\"}");
  ipc::CommandTable table;
  register_catalog_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  harness.manage(home_.store);
  core::secrets::Sealer::Key key{};
  auto connections = harness.manage(std::make_shared<BotConnections>(
      bot_connections_path(home_.home.path()), std::make_shared<const core::secrets::Sealer>(key)));
  std::vector<std::string> announced;
  connections->set_change_listener([&](const std::string& bot) { announced.push_back(bot); });
  Connection events;
  events.bot = "ana";
  events.token = "t";
  events.view.id = "c1";
  events.github_grant = GitEventGrant{linear, "1:2", "g", 2, "o/r"};
  Connection plain = events;
  plain.view.id = "c2";
  plain.github_grant.reset();
  {
    auto lock = connections->lock_file();
    save_bot_connections(*connections, {events, plain});
  }

  const std::string revoke =
      R"({"botId":"ana","request":{"action":"revoke","accountId":")" + linear + "\"}}";
  const ipc::Reply elsewhere =
      harness.call("bots_catalog", revoke, ipc::CallContext{"browser-page-1", {}});
  EXPECT_FALSE(elsewhere.ok);
  EXPECT_EQ(json::to_string(elsewhere.value),
            R"({"kind":"changeRefused","message":")" + std::string(kOpenBotInVesk) + "\"}");
  EXPECT_EQ(read_connector_settings(store()).assignments.size(), 1u);

  EXPECT_TRUE(harness.call("bots_catalog", R"({"request":{"action":"list"}})").ok);
  EXPECT_TRUE(announced.empty());
  const ipc::Reply bad =
      harness.call("bots_catalog", R"({"botId":"ana","request":{"action":"revoke"}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(announced.empty());

  const ipc::Reply done = harness.call("bots_catalog", revoke);
  ASSERT_TRUE(done.ok) << json::to_string(done.value);
  EXPECT_EQ(announced, std::vector<std::string>{"ana"});
  EXPECT_TRUE(read_connector_settings(store()).assignments.empty());
  const ipc::Reply unknown_bot =
      harness.call("bots_catalog", R"({"botId":"nobody","request":{"action":"list"}})");
  EXPECT_EQ(json::to_string(unknown_bot.value),
            R"({"kind":"changeRefused","message":")" + std::string(kBotNoLongerAvailable) + "\"}");
}

}  // namespace
}  // namespace vesk::desktop::bots
