// The bot home commands through the dispatcher, over a real bot folder.
#include "desktop/bots/home/home_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "desktop/bots/home/home.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;

ipc::CommandTable home_table() {
  ipc::CommandTable table;
  register_home_commands(table);
  return table;
}

TEST(HomeCommands, AnswerDocumentsAndFailWithTheHomeFailureObject) {
  vesk::testing::TempDir home;
  const std::filesystem::path bot = home / "bots" / "ana";
  vesk::testing::write_file(bot / "bot.json", "{}");
  vesk::testing::write_file(bot / "memory" / "trips.md", "Lisbon");
  vesk::testing::write_file(bot / "artifacts" / "checks" / "versions" / "000001.md", "ok");
  std::filesystem::create_symlink(home / "bots" / "ana" / "bot.json", bot / "INSTRUCTIONS.md");
  CommandHarness harness(home_table());
  harness.manage(std::make_shared<BotsRoot>(bots_root_of(home.path())));

  const std::string lisbon = home_revision("Lisbon");
  expect_command_cases(
      harness,
      {
          {"list", "bots_home_list", R"({"id":"ana"})", true,
           R"({"topics":[{"name":"trips","title":"trips"}],)"
           R"("reports":[{"name":"checks","versions":[1]}]})",
           ""},
          {"unknown bot", "bots_home_list", R"({"id":"Ana"})", false, R"({"kind":"unknownBot"})",
           ""},
          {"missing bot", "bots_home_read", R"({"id":"bo","file":{"kind":"memory"}})", false,
           R"({"kind":"notFound"})", ""},
          {"missing memory", "bots_home_read", R"({"id":"ana","file":{"kind":"memory"}})", true,
           R"({"text":"","revision":"missing"})", ""},
          {"report", "bots_home_read",
           R"({"id":"ana","file":{"kind":"report","name":"checks","version":1,"extra":0}})", true,
           R"({"text":"ok","revision":")" + home_revision("ok") + "\"}", ""},
          {"linked instructions", "bots_home_read",
           R"({"id":"ana","file":{"kind":"instructions"}})", false,
           R"({"kind":"other","message":"The document or a folder on its way is a link, which )"
           R"(Vesk does not follow."})",
           ""},
          {"save", "bots_home_save",
           R"({"id":"ana","file":{"kind":"topic","name":"trips"},"expected":")" + lisbon +
               R"(","text":"Porto"})",
           true, R"({"text":"Porto","revision":")" + home_revision("Porto") + "\"}", ""},
          {"stale save", "bots_home_save",
           R"({"id":"ana","file":{"kind":"topic","name":"trips"},"expected":")" + lisbon +
               R"(","text":"Faro"})",
           false, R"({"kind":"conflict"})", ""},
          {"report save", "bots_home_save",
           R"({"id":"ana","file":{"kind":"report","name":"checks","version":1},"expected":"",)"
           R"("text":""})",
           false, R"({"kind":"invalidRequest"})", ""},
      });
  EXPECT_EQ(vesk::testing::read_file(bot / "memory" / "trips.md"), "Porto");

  // A file that does not read as one of the four kinds is the command layer's argument error.
  for (const char* file :
       {R"({"kind":"report","name":"checks"})", R"({"kind":"topic"})", R"({"kind":"notes"})"}) {
    const ipc::Reply reply =
        harness.call("bots_home_read", std::string(R"({"id":"ana","file":)") + file + "}");
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.is_string()) << file;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
