// The running program answers the catalog's command from the store it made at start-up.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = vesk::core::json;
using vesk::testing::write_file;

TEST(CatalogProgram, AnswersTheCatalogFromItsAccountsFile) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  write_file(
      folders.home / "bots" / "bot-catalog-accounts.json",
      R"({"accounts":[{"id":"a1","label":"Linear account","provider":"linear","version":"v",)"
      R"("secret":{"kind":"officialmcp","grant":{"app":"linear","access_token":"plain","client_id":"c"}}}]})");
  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders, {{"VESK_OFFICIAL_GITHUB_BROKER_URL", ""}});

  const json::Value listed = ide.call("bots_catalog", R"({"request":{"action":"list"}})");
  EXPECT_EQ(
      json::to_string(*listed.get("data")),
      R"({"accounts":[{"id":"a1","provider":"linear","label":"Linear account","assigned":false,)"
      R"("officialGithub":false,"repository":null,"grants":[],"usedBy":[]}],"prompt":null,)"
      R"("repositories":[],"officialGithubReady":false,"remoteRevoked":false,"signInEndpoints":[)"
      R"({"provider":"linear","url":"https://mcp.linear.app/authorize"},)"
      R"({"provider":"sentry","url":"https://mcp.sentry.dev/oauth/authorize"}]})");
  const json::Value refused =
      ide.call("bots_catalog", R"({"botId":"ana","request":{"action":"list"}})");
  EXPECT_EQ(json::to_string(*refused.get("error")),
            R"({"kind":"changeRefused","message":"This bot is no longer available."})");
  const json::Value unread = ide.call("bots_catalog", R"({"request":{"action":"Start"}})");
  EXPECT_EQ(unread.get("ok")->as_bool(), false);
}

}  // namespace
}  // namespace vesk::desktop::bots
