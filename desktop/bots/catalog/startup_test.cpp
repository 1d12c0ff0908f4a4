#include "desktop/bots/catalog/startup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "desktop/bots/catalog/catalog_testing.hpp"
#include "desktop/bots/catalog/flows_testing.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

// The requests with the program's sign-in table: a GitHub sign-in started, shown again by the
// Settings listing only, and cancelled.
TEST(CatalogWiring, RequestsReachTheSignInTable) {
  test::FakeBroker broker;
  broker.configure();
  broker.answer_json("/v1/login",
                     R"({"attemptId":")" + std::string(43, 'a') + R"(","proof":")" +
                         std::string(43, 'p') +
                         R"(","authorizationUrl":"https://github.com/login/oauth/authorize?x=1"})");
  test::CatalogHome home;
  home.add_bot("ana", "Ana");
  set_catalog_flows(*home.store, catalog_flows_of(std::make_shared<CatalogSignIns>()));
  const auto run = [&](std::optional<std::string> bot, std::string_view text) {
    return run_catalog_request(*home.store, bot, deserialize_catalog_request(json::parse(text)));
  };

  const CatalogView started = run(std::nullopt, R"({"action":"start","provider":"github"})");
  ASSERT_TRUE(started.prompt);
  EXPECT_EQ(started.prompt->url, "https://github.com/login/oauth/authorize?x=1");
  EXPECT_TRUE(started.prompt->needs_connection_code);
  EXPECT_EQ(run(std::nullopt, R"({"action":"list"})").prompt, started.prompt);
  EXPECT_EQ(run("ana", R"({"action":"list"})").prompt, std::nullopt);
  EXPECT_EQ(
      run(std::nullopt, R"({"action":"cancel","flowId":")" + started.prompt->id + "\"}").prompt,
      std::nullopt);
  EXPECT_EQ(run(std::nullopt, R"({"action":"list"})").prompt, std::nullopt);
  ::unsetenv("VESK_OFFICIAL_GITHUB_BROKER_URL");
}

}  // namespace
}  // namespace vesk::desktop::bots
