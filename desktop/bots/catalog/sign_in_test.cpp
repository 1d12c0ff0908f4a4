// The Settings sign-ins against a fake broker and a fake MCP sign-in service: one pending sign-in
// at a time, expiry at 600 s on an injected clock, the broker's login and connect checks, and a
// Linear sign-in finished by a browser request to the loopback callback.
#include "desktop/bots/catalog/sign_in.hpp"

#include <gtest/gtest.h>

#include "desktop/bots/catalog/flows_testing.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

using test::FakeBroker;
using test::FakeMcpProvider;
using Clock = std::chrono::steady_clock;

core::secrets::Sealer test_sealer() {
  core::secrets::Sealer::Key key{};
  key.fill(5);
  return core::secrets::Sealer(key);
}

const std::string kAttempt(43, 'a');
const std::string kProof(43, 'p');
const std::string kCode(43, 'c');
const std::string kToken(43, 't');

std::string login_answer(
    const std::string& proof = kProof,
    const std::string& url = "https://github.com/login/oauth/authorize?client_id=x") {
  return R"({"attemptId":")" + kAttempt + R"(","proof":")" + proof + R"(","authorizationUrl":")" +
         url + R"("})";
}

class CatalogSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_.configure();
    ::setenv("VESK_LINEAR_MCP_URL", linear_.endpoints().origin.c_str(), 1);
    broker_.answer_json("/v1/login", login_answer());
    broker_.answer_json("/v1/connect",
                        R"({"identity":{"id":1,"login":"octo"},"token":")" + kToken + R"("})");
  }
  void TearDown() override {
    ::unsetenv("VESK_LINEAR_MCP_URL");
    ::unsetenv("VESK_OFFICIAL_GITHUB_BROKER_URL");
  }
  std::vector<Account> accounts() { return read_connector_settings(*store_).accounts; }

  FakeBroker broker_;
  FakeMcpProvider linear_{CatalogApp::Linear};
  Clock::time_point now_ = Clock::now();
  CatalogSignIns sign_ins_{[this] { return now_; }};
  vesk::testing::TempDir home_;
  std::shared_ptr<CatalogStore> store_ = new_catalog_store(home_ / "bots", test_sealer());
};

TEST_F(CatalogSignInTest, OneSignInAtATimeUntilCancelledOrSixHundredSecondsOld) {
  const CatalogPrompt first = sign_ins_.start(*store_, CatalogProvider::Github);
  EXPECT_EQ(first.url, "https://github.com/login/oauth/authorize?client_id=x");
  EXPECT_TRUE(first.needs_connection_code);
  EXPECT_EQ(first.retry_after_secs, 2u);
  EXPECT_EQ(sign_ins_.pending_prompt(), first);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.start(*store_, CatalogProvider::Linear); }),
            kFinishOpenSignIn);

  sign_ins_.cancel(first.id);
  sign_ins_.cancel("no-such-flow");
  EXPECT_EQ(sign_ins_.pending_prompt(), std::nullopt);
  const CatalogPrompt second = sign_ins_.start(*store_, CatalogProvider::Github);
  EXPECT_NE(second.id, first.id);

  now_ += std::chrono::seconds(599);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.start(*store_, CatalogProvider::Github); }),
            kFinishOpenSignIn);
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(sign_ins_.pending_prompt(), std::nullopt);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.finish_github(*store_, second.id, kCode); }),
            kSignInExpired);
  EXPECT_NO_THROW(sign_ins_.start(*store_, CatalogProvider::Github));
}

TEST_F(CatalogSignInTest, GitHubIsLinkedWithThePastedCode) {
  const CatalogPrompt prompt = sign_ins_.start(*store_, CatalogProvider::Github);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] { sign_ins_.poll(*store_, prompt.id); }),
            kPasteConnectionCode);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.finish_github(*store_, prompt.id, std::string(42, 'c')); }),
            kPasteConnectionCode);
  EXPECT_TRUE(broker_.requests_to("/v1/connect").empty());

  // The pasted code with white space around it, a no-break space and U+3000 among it.
  sign_ins_.finish_github(*store_, prompt.id, "\u00a0 " + kCode + "\u3000\n");
  const auto connect = broker_.requests_to("/v1/connect");
  ASSERT_EQ(connect.size(), 1u);
  EXPECT_EQ(connect[0].header("authorization"), "Bearer " + kProof);
  EXPECT_EQ(connect[0].body, R"({"attemptId":")" + kAttempt + R"(","code":")" + kCode + R"("})");
  ASSERT_EQ(accounts().size(), 1u);
  EXPECT_EQ(accounts()[0].label, "octo");
  EXPECT_EQ(std::get<github::GitHubOfficialSecret>(accounts()[0].secret),
            (github::GitHubOfficialSecret{broker_.address(), kToken}));
  EXPECT_EQ(vesk::testing::read_file(store_->accounts_path).find(kToken), std::string::npos);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] { sign_ins_.poll(*store_, prompt.id); }),
            kSignInExpired);

  // With an account there, a new GitHub sign-in is refused before asking the broker.
  const size_t asked = broker_.request_count();
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.start(*store_, CatalogProvider::Github); }),
            kDisconnectFirst);
  EXPECT_EQ(broker_.request_count(), asked);
}

TEST_F(CatalogSignInTest, BrokerAnswersThatAreNotAcceptedStoreNoSignIn) {
  const std::string unavailable = github::broker_error_text(github::BrokerErrorKind::Unavailable);
  for (const std::string& answer :
       {login_answer(std::string(42, 'p')),
        login_answer(kProof, "https://example.com/login/oauth/authorize")}) {
    broker_.answer_json("/v1/login", answer);
    EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                  [&] { sign_ins_.start(*store_, CatalogProvider::Github); }),
              unavailable);
    EXPECT_EQ(sign_ins_.pending_prompt(), std::nullopt);
  }
  broker_.answer_with("/v1/login", {{401, {}, ""}});
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.start(*store_, CatalogProvider::Github); }),
            github::broker_error_text(github::BrokerErrorKind::SessionEnded));

  ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", "", 1);
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.start(*store_, CatalogProvider::Github); }),
            kBrokerNotConfigured);
}

TEST_F(CatalogSignInTest, ALinkCancelledWhileTheBrokerConnectsIsUndone) {
  const CatalogPrompt prompt = sign_ins_.start(*store_, CatalogProvider::Github);
  broker_.answer_with("/v1/disconnect", {test::receipt(true)});
  broker_.on_request([&](const vesk::testing::RecordedRequest& r) {
    if (test::path_of(r.target) == "/v1/connect") sign_ins_.cancel(prompt.id);
  });
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.finish_github(*store_, prompt.id, kCode); }),
            kConnectionChanged);
  const auto disconnected = broker_.requests_to("/v1/disconnect");
  ASSERT_EQ(disconnected.size(), 1u);
  EXPECT_EQ(disconnected[0].header("authorization"), "Bearer " + kToken);
  EXPECT_TRUE(accounts().empty());
}

TEST_F(CatalogSignInTest, ALinearSignInIsStoredWhenTheBrowserComesBack) {
  const CatalogPrompt prompt = sign_ins_.start(*store_, CatalogProvider::Linear);
  EXPECT_FALSE(prompt.needs_connection_code);
  EXPECT_TRUE(prompt.url.starts_with(linear_.endpoints().authorization_endpoint + "?"));
  EXPECT_EQ(sign_ins_.poll(*store_, prompt.id), prompt);
  EXPECT_EQ(sign_ins_.pending_prompt(), prompt);

  const std::string page = test::come_back(prompt.url, linear_.endpoints().origin, "code=the-code");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK")) << page;
  std::optional<CatalogPrompt> answer = prompt;
  ASSERT_TRUE(
      vesk::testing::eventually([&] { return !(answer = sign_ins_.poll(*store_, prompt.id)); }));
  ASSERT_EQ(accounts().size(), 1u);
  EXPECT_EQ(accounts()[0].label, "Linear account");
  EXPECT_EQ(accounts()[0].provider, CatalogProvider::Linear);
  const OAuthGrant grant = std::get<github::OfficialMcpSecret>(accounts()[0].secret).grant;
  EXPECT_EQ(grant.access_token, "access-1");
  EXPECT_EQ(grant.client_id, "client-1");
  for (const char* token : {"access-1", "refresh-1"}) {
    EXPECT_EQ(vesk::testing::read_file(store_->accounts_path).find(token), std::string::npos);
  }
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] { sign_ins_.poll(*store_, prompt.id); }),
            kSignInExpired);
}

TEST_F(CatalogSignInTest, ADeniedLinearSignInFailsOnceAndFreesTheTable) {
  const CatalogPrompt prompt = sign_ins_.start(*store_, CatalogProvider::Linear);
  EXPECT_NE(test::come_back(prompt.url, linear_.endpoints().origin, "error=access_denied")
                .find("Sign-in was canceled."),
            std::string::npos);
  std::string failure;
  ASSERT_TRUE(vesk::testing::eventually([&] {
    failure =
        vesk::testing::failure_text<CatalogError>([&] { sign_ins_.poll(*store_, prompt.id); });
    return failure != "(no failure)";
  }));
  EXPECT_EQ(failure, "You did not authorize this connection.");
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>([&] { sign_ins_.poll(*store_, prompt.id); }),
            kSignInExpired);
  EXPECT_NO_THROW(sign_ins_.start(*store_, CatalogProvider::Linear));
}

TEST_F(CatalogSignInTest, AnMcpSignInThatCannotStartLeavesNothingPending) {
  linear_.set_json("/.well-known/oauth-authorization-server", 200,
                   linear_.server_metadata("/revoke", false));
  EXPECT_EQ(vesk::testing::failure_text<CatalogError>(
                [&] { sign_ins_.start(*store_, CatalogProvider::Linear); }),
            "The sign-in service metadata did not match the expected provider.");
  EXPECT_EQ(sign_ins_.pending_prompt(), std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::bots
