// Settings sign-ins through the running program's bots_catalog command: Linear through a fake
// hosted sign-in service (the browser's return sent to the program's callback) and removed again
// with its tokens revoked there, GitHub through a fake broker and the pasted connection code.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "desktop/bots/catalog/flows_testing.hpp"
#include "testing/eventually.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = vesk::core::json;

class CatalogSignInProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folders_.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
    ide_.emplace(VESK_IDE_PATH, folders_,
                 std::vector<std::pair<std::string, std::string>>{
                     {"VESK_TEST_CA_FILE", test::catalog_certificates().ca_file.string()},
                     {"VESK_LINEAR_MCP_URL", linear_.endpoints().origin},
                     {"VESK_OFFICIAL_GITHUB_BROKER_URL", broker_.address()}});
  }
  json::Value catalog(const std::string& request) {
    const json::Value answer = ide_->call("bots_catalog", R"({"request":)" + request + "}");
    EXPECT_TRUE(answer.get("ok")->as_bool()) << json::to_string(answer);
    return answer.get("data") != nullptr ? *answer.get("data") : json::Value();
  }

  test::FakeMcpProvider linear_{CatalogApp::Linear};
  test::FakeBroker broker_;
  vesk::testing::TempDir root_;
  vesk::testing::IdeFolders folders_ = vesk::testing::IdeFolders::under(root_.path());
  std::optional<vesk::testing::RunningIde> ide_;
};

TEST_F(CatalogSignInProgram, LinearIsConnectedThroughTheCallbackAndRevokedWhenRemoved) {
  const json::Value started = catalog(R"({"action":"start","provider":"linear"})");
  const json::Value& prompt = *started.get("prompt");
  const std::string flow = prompt.get("id")->as_string();
  const std::string url = prompt.get("url")->as_string();
  EXPECT_TRUE(url.starts_with(linear_.endpoints().authorization_endpoint + "?")) << url;
  EXPECT_EQ(prompt.get("retryAfterSecs")->as_u64(), 2u);
  EXPECT_FALSE(prompt.get("needsConnectionCode")->as_bool());

  EXPECT_NE(
      test::come_back(url, linear_.endpoints().origin, "code=abc").find("Authorization received."),
      std::string::npos);
  json::Value view;
  ASSERT_TRUE(vesk::testing::eventually([&] {
    view = catalog(R"({"action":"poll","flowId":")" + flow + R"("})");
    return view.get("prompt")->is_null();
  }));
  const json::Value& account = view.get("accounts")->as_array().at(0);
  EXPECT_EQ(account.get("label")->as_string(), "Linear account");
  const std::string stored =
      vesk::testing::read_file(folders_.home / "bots" / "bot-catalog-accounts.json");
  EXPECT_EQ(stored.find("access-1"), std::string::npos);
  EXPECT_EQ(stored.find("refresh-1"), std::string::npos);

  const json::Value removed =
      catalog(R"({"action":"disconnect","accountId":")" + account.get("id")->as_string() + R"("})");
  EXPECT_TRUE(removed.get("accounts")->as_array().empty());
  EXPECT_TRUE(removed.get("remoteRevoked")->as_bool());
  const auto revoked = linear_.requests_to("/revoke");
  ASSERT_EQ(revoked.size(), 2u);
  EXPECT_NE(revoked[0].body.find("token=refresh-1"), std::string::npos);
}

TEST_F(CatalogSignInProgram, GitHubIsConnectedWithThePastedCode) {
  broker_.answer_json(
      "/v1/login", R"({"attemptId":")" + std::string(43, 'a') + R"(","proof":")" +
                       std::string(43, 'p') +
                       R"(","authorizationUrl":"https://github.com/login/oauth/authorize?x=1"})");
  broker_.answer_json("/v1/connect", R"({"identity":{"id":1,"login":"octo"},"token":")" +
                                         std::string(43, 't') + R"("})");
  const json::Value started = catalog(R"({"action":"start","provider":"github"})");
  const std::string flow = started.get("prompt")->get("id")->as_string();
  EXPECT_TRUE(started.get("prompt")->get("needsConnectionCode")->as_bool());
  const json::Value linked = catalog(R"({"action":"finishGitHub","flowId":")" + flow +
                                     R"(","code":" )" + std::string(43, 'c') + R"(\n"})");
  EXPECT_TRUE(linked.get("prompt")->is_null());
  EXPECT_EQ(linked.get("accounts")->as_array().at(0).get("label")->as_string(), "octo");
  EXPECT_EQ(broker_.requests_to("/v1/connect").at(0).header("authorization"),
            "Bearer " + std::string(43, 'p'));
}

}  // namespace
}  // namespace vesk::desktop::bots
