// The bot's connector tools against a fake broker and a real MCP server over HTTP: argument
// refusals, the operations each provider offers, GitHub's summary of the granted repository, a
// hosted MCP read with the account's token, and the 60-second wait with its late answer.
#include "desktop/bots/catalog/connector_tools.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "desktop/bots/catalog/catalog_testing.hpp"
#include "desktop/bots/catalog/credentials.hpp"
#include "desktop/bots/catalog/flows_testing.hpp"
#include "desktop/bots/catalog/repository_grants.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "desktop/bots/mcp/mcp_testing.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using test::FakeBroker;

class ConnectorTools : public ::testing::Test {
 protected:
  void SetUp() override { bot_.grant("octo/repo", "g1", true); }
  void TearDown() override { ::unsetenv("VESK_LINEAR_MCP_URL"); }
  ToolOutcome connector_read(const std::string& arguments) {
    return run_bot_connector_read(home_.store, "ana", json::parse(arguments), home_.home.path());
  }

  FakeBroker broker_;
  test::BrokerGrantedBot bot_{broker_};
  test::CatalogHome& home_ = bot_.home;
  const std::string& owner_ = bot_.owner;
};

TEST_F(ConnectorTools, ArgumentsThatDoNotReadAreRefusedBeforeAnyRead) {
  for (const char* arguments :
       {R"({"number":-1})", R"({"number":1.5})", R"({"number":1,"extra":true})", R"({})",
        R"({"number":1,"page":4294967296})", R"({"number":1,"number":1})"}) {
    EXPECT_EQ(run_bot_github_read_pull_request(home_.store, "ana", json::parse(arguments)),
              tool_refused(kPullArguments))
        << arguments;
  }
  for (
      const char* arguments :
      {R"({"number":1,"revision":{"headSha":"a"},"draft":{"body":"b"}})",
       R"({"number":1,"revision":{"headSha":"a","baseSha":"b"},"draft":{"body":"b"},"x":1})",
       R"({"number":1,"number":1,"revision":{"headSha":"a","baseSha":"b"},"draft":{"body":"b"}})"}) {
    EXPECT_EQ(std::get<ToolOutcome>(
                  prepare_bot_github_review(home_.store, "ana", json::parse(arguments))),
              tool_refused(kPrepareArguments))
        << arguments;
  }
  for (const char* arguments : {R"({"provider":"gitlab","operation":"x"})", R"({"operation":"x"})",
                                R"({"provider":"github","operation":"x","extra":1})", R"([])"}) {
    EXPECT_EQ(connector_read(arguments), tool_refused(kCheckReadArguments)) << arguments;
  }
  EXPECT_EQ(broker_.request_count(), 0u);
  // The readers' own texts name the records as the tools call them.
  const auto failure = [](auto read) { return testing::failure_text<json::Error>(read); };
  EXPECT_EQ(failure([] { json::from_value<PullToolArguments>(json::parse("7")); }),
            "invalid type: integer `7`, expected struct Pull");
  EXPECT_EQ(failure([] { json::from_value<PrepareToolArguments>(json::parse("7")); }),
            "invalid type: integer `7`, expected struct Prepare");
}

TEST_F(ConnectorTools, GitHubReadsTheSummaryOfTheGrantedRepository) {
  github::GitHubSummary summary;
  summary.repository = {7, 42, "octo/repo", false};
  broker_.answer_json("/v1/summary", json::to_string(summary));
  EXPECT_EQ(
      connector_read(R"({"provider":"github","operation":"summarize_repository","arguments":{}})"),
      tool_done(json::to_string(summary)));
  EXPECT_EQ(broker_.requests_to("/v1/summary").at(0).header("authorization"),
            "Bearer " + std::string(43, 's'));

  EXPECT_EQ(connector_read(R"({"provider":"github","operation":"get_issue"})"),
            tool_refused(kOperationNotAllowed));
  EXPECT_EQ(connector_read(R"({"provider":"sentry","operation":"find_organizations"})"),
            tool_refused("This bot has not been granted this connection."));
  // A grant without broker scope reads with the account's own user token, which a broker account
  // does not have.
  bot_.grant("octo/repo", "", true, false);
  EXPECT_EQ(connector_read(R"({"provider":"github","operation":"summarize_repository"})"),
            tool_refused(kNotGranted));
  const ToolOutcome listed = run_bot_connector_list(*home_.store, "ana");
  EXPECT_FALSE(listed.is_error) << listed.text;
  EXPECT_NE(listed.text.find("summarize_repository"), std::string::npos);
}

TEST_F(ConnectorTools, TheSummaryTakesTheRoadOfTheCredentialTheCatalogHandsBack) {
  github::GitHubSummary summary;
  summary.repository = {7, 42, "octo/repo", false};
  broker_.answer_json("/v1/summary", json::to_string(summary));
  const auto holds = [&](github::Secret secret) {
    replace_account_secret(*home_.store, bot_.account,
                           get_catalog_account(*home_.store, bot_.account).version,
                           std::move(secret));
  };
  const std::string read = R"({"provider":"github","operation":"summarize_repository"})";
  // The broker address the connection was made with is no longer the configured one.
  holds(github::GitHubOfficialSecret{"https://broker.example.test", std::string(43, 'A')});
  EXPECT_EQ(connector_read(read), tool_refused(kBrokerServiceChanged));
  // Under the same broker grant, a user credential the catalog can no longer renew.
  holds(test::user_secret("ghu_old"));
  EXPECT_EQ(connector_read(read), tool_refused(kRefreshExpired));
  holds(mcp_secret({CatalogApp::Linear, "linear-token", std::nullopt, "client-1", "r"}));
  EXPECT_EQ(connector_read(read), tool_refused(kConnectionChanged));
  EXPECT_EQ(broker_.requests_to("/v1/summary").size(), 0u);
}

TEST_F(ConnectorTools, ALinearReadReachesTheHostedServerWithTheAccountsToken) {
  test::EverythingOverHttp server("streamableHttp");
  ::setenv("VESK_LINEAR_MCP_URL", server.origin().c_str(), 1);
  const std::string linear = home_.add_account(
      CatalogProvider::Linear,
      mcp_secret({CatalogApp::Linear, "linear-token", std::nullopt, "client-1", "r"}));
  add_assignment(*home_.store, owner_, linear, std::nullopt);
  // The server lists its tools but has no issue reads: the session itself was made.
  EXPECT_EQ(connector_read(
                R"({"provider":"linear","operation":"list_issues","arguments":{"query":"x"}})"),
            tool_refused("This read operation is not available for this account."));
}

TEST_F(ConnectorTools, AHostedReadCancelledByAQuitSaysTheConnectorStopped) {
  // A hosted server that takes the connection and never answers.
  vesk::testing::LoopbackListener silent;
  ::setenv("VESK_LINEAR_MCP_URL", ("http://" + silent.authority()).c_str(), 1);
  const std::string linear = home_.add_account(
      CatalogProvider::Linear,
      mcp_secret({CatalogApp::Linear, "linear-token", std::nullopt, "client-1", "r"}));
  add_assignment(*home_.store, owner_, linear, std::nullopt);
  auto reading = std::async(std::launch::async, [&] {
    return connector_read(R"({"provider":"linear","operation":"list_issues","arguments":{}})");
  });
  while (!silent.connected_and_held()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  join_connector_reads();
  EXPECT_EQ(reading.get(), tool_refused(kConnectorStopped));
}

TEST_F(ConnectorTools, EachReadIsCheckedForItsArgumentsOperationAndCredentialAsItsGrantSays) {
  github::GitHubSummary summary;
  summary.repository = {7, 42, "octo/repo", false};
  broker_.answer_json("/v1/summary", json::to_string(summary));
  test::EverythingOverHttp server("streamableHttp");
  ::setenv("VESK_LINEAR_MCP_URL", server.origin().c_str(), 1);
  add_assignment(
      *home_.store, owner_,
      home_.add_account(CatalogProvider::Linear, mcp_secret({CatalogApp::Linear, "linear-token",
                                                             std::nullopt, "client-1", "r"})),
      std::nullopt);
  // A Sentry account that holds a Linear credential.
  add_assignment(
      *home_.store, owner_,
      home_.add_account(CatalogProvider::Sentry, mcp_secret({CatalogApp::Linear, "linear-token",
                                                             std::nullopt, "client-1", "r"})),
      std::nullopt);
  const auto query_of = [](size_t letters) {
    return R"({"query":")" + std::string(letters, 'x') + R"("})";  // 12 + letters bytes
  };
  const std::string summarize = R"({"provider":"github","operation":"summarize_repository",)";
  const std::string list_issues = R"({"provider":"linear","operation":"list_issues",)";
  const ToolOutcome read = tool_done(json::to_string(summary));
  const ToolOutcome reached =
      tool_refused("This read operation is not available for this account.");
  const struct {
    std::string read;
    ToolOutcome answer;
  } cases[] = {
      {summarize + R"("arguments":{"repositoryId":"7:42"}})", read},
      {summarize + R"("arguments":{"repositoryId":42}})", tool_refused(kChooseRepositoryId)},
      {summarize + R"("arguments":{"repositoryId":"42"}})",
       tool_refused(github::kChooseRepository)},
      {summarize + R"("arguments":{"repositoryId":"7:42","page":1}})",
       tool_refused(kOnlyRepositoryId)},
      {summarize + R"("arguments":{"page":1}})", tool_refused(kOnlyRepositoryId)},
      {summarize + R"("arguments":[]})", tool_refused(kArgumentsNotObject)},
      {summarize + R"("arguments":"7:42"})", tool_refused(kArgumentsNotObject)},
      {R"({"provider":"github","operation":"SUMMARIZE_REPOSITORY"})",
       tool_refused(kOperationNotAllowed)},
      {R"({"provider":"linear","operation":"summarize_repository"})",
       tool_refused(kOperationNotAllowed)},
      {list_issues + R"("arguments":)" + query_of(8180) + "}", reached},
      {list_issues + R"("arguments":)" + query_of(8181) + "}", tool_refused(kSmallArguments)},
      {list_issues + R"("arguments":["x"]})", tool_refused(kSmallArguments)},
      {R"({"provider":"sentry","operation":"find_organizations"})",
       tool_refused(kConnectionChanged)},
  };
  for (const auto& c : cases) EXPECT_EQ(connector_read(c.read), c.answer) << c.read.substr(0, 120);
  EXPECT_EQ(broker_.requests_to("/v1/summary").size(), 1u);

  // A grant that changes while the summary is read withholds the answer.
  broker_.on_request(
      [this](const vesk::testing::RecordedRequest&) { bot_.grant("octo/repo", "g2", true); });
  EXPECT_EQ(connector_read(summarize + R"("arguments":{}})"), tool_refused(kNotGranted));
}

TEST_F(ConnectorTools, AConnectorThatDoesNotAnswerInTimeIsGivenUpAndCancelled) {
  EXPECT_FALSE(connector_work_cancelled());
  EXPECT_EQ(connector_work_stop(), nullptr);
  // A work that runs until it is cancelled (or for a minute at most).
  auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
  const ToolOutcome late = await_connector_answer(
      [saw_cancel] {
        const auto most = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!connector_work_cancelled() && std::chrono::steady_clock::now() < most) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        saw_cancel->store(connector_work_stop() != nullptr && connector_work_stop()->load());
        return tool_done("too late");
      },
      std::chrono::milliseconds(0));
  EXPECT_EQ(late, tool_refused(kConnectorLate));
  // Quitting waits for the work given up on, which has stopped since.
  const auto quit = std::chrono::steady_clock::now();
  join_connector_reads();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(30));
  EXPECT_TRUE(saw_cancel->load());

  // A work that ends without an answer counts as one that did not answer in time.
  EXPECT_EQ(await_connector_answer([]() -> ToolOutcome { throw std::runtime_error("x"); }),
            tool_refused(kConnectorLate));
  EXPECT_EQ(await_connector_answer([] { return tool_done("in time"); }), tool_done("in time"));
}

TEST_F(ConnectorTools, AQuitCancelsTheWorksStillRunning) {
  auto waiting = std::async(std::launch::async, [] {
    return await_connector_answer(
        [] {
          const auto most = std::chrono::steady_clock::now() + std::chrono::minutes(1);
          while (!connector_work_cancelled() && std::chrono::steady_clock::now() < most) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          return tool_done(connector_work_cancelled() ? "cancelled" : "ran out");
        },
        std::chrono::minutes(2));
  });
  // Once the work runs, a quit cancels it and it answers at once.
  for (int i = 0;
       i < 2000 && waiting.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout;
       ++i) {
    join_connector_reads();
  }
  EXPECT_EQ(waiting.get(), tool_done("cancelled"));
}

}  // namespace
}  // namespace vesk::desktop::bots
