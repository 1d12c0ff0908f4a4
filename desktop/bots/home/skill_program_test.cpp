// Skills through the running program's bridge: a folder outside the home folder is reviewed,
// installed, refused once a byte changed, disabled, refused to another window, and removed.
#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "testing/bridge_client.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = vesk::core::json;
using vesk::testing::read_file;
using vesk::testing::write_file;

// One call from a page of another window: the reply frame.
json::Value call_from(const fs::path& home, const std::string& window, const std::string& frame) {
  const json::Value ui = json::parse(read_file(home / "ui.json"));
  const std::string url = ui.get("address")->as_string();
  vesk::testing::BridgeClient client(
      static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))),
      ui.get("token")->as_string(), window);
  client.stream().text(true);
  client.stream().write(boost::asio::buffer(frame));
  for (;;) {
    boost::beast::flat_buffer buffer;
    client.stream().read(buffer);
    json::Value reply = json::parse(boost::beast::buffers_to_string(buffer.data()));
    if (reply.get("id") != nullptr) return reply;
  }
}

TEST(SkillProgram, AReviewedFolderGoesInOnlyAsReviewed) {
  vesk::testing::TempDir root;
  const auto folders = vesk::testing::IdeFolders::under(root.path());
  std::ofstream(folders.home / "config.json") << R"({"terminal":{"ptyDaemon":false}})";
  write_file(folders.home / "bots" / "b" / "bot.json", "{}");
  vesk::testing::TempDir outside;
  const fs::path skill = outside / "tidy";
  write_file(skill / "SKILL.md",
             "---\nname: tidy\nauthor: someone\ndescription: Tidies up.\n---\nSteps.\n");
  write_file(skill / "ref" / "notes.md", "notes");
  const std::string path = json::to_string(skill.string());

  vesk::testing::RunningIde ide(VESK_IDE_PATH, folders);
  const json::Value preview = ide.call("bots_skill_preview", R"({"id":"b","path":)" + path + "}");
  ASSERT_TRUE(preview.get("ok")->as_bool()) << json::to_string(preview);
  const json::Value& staged = *preview.get("data");
  EXPECT_EQ(staged.get("markdown")->as_string(),
            "---\nname: tidy\ndescription: \"Tidies up.\"\n---\nSteps.\n");
  EXPECT_EQ(json::to_string(*staged.get("files")), R"(["SKILL.md","ref/notes.md"])");
  const std::string install = R"({"id":"b","path":)" + path + R"(,"name":"tidy","digest":")" +
                              staged.get("digest")->as_string() + R"("})";
  const json::Value installed = ide.call("bots_skill_install_reviewed", install);
  EXPECT_EQ(json::to_string(*installed.get("data")),
            R"([{"name":"tidy","description":"Tidies up.","enabled":true}])")
      << json::to_string(installed);
  const fs::path copy = folders.home / "bots" / "b" / ".claude" / "skills" / "tidy";
  EXPECT_EQ(read_file(copy / "SKILL.md"), staged.get("markdown")->as_string());
  EXPECT_EQ(read_file(copy / "ref" / "notes.md"), "notes");

  write_file(skill / "ref" / "notes.md", "notez");
  const json::Value refused = ide.call("bots_skill_install_reviewed", install);
  EXPECT_EQ(
      json::to_string(*refused.get("error")),
      R"({"kind":"invalidBot","message":"the configuration request is invalid: the skill changed after the request; ask again"})");
  EXPECT_EQ(read_file(copy / "ref" / "notes.md"), "notes");

  const std::string disable = R"({"id":"b","name":"tidy","enabled":false})";
  const json::Value elsewhere = call_from(
      folders.home, "preview", R"({"id":1,"cmd":"bots_skill_set_enabled","args":)" + disable + "}");
  EXPECT_EQ(
      json::to_string(*elsewhere.get("error")),
      R"({"kind":"changeRefused","message":"Open the bot in Vesk to change what it may do."})");
  EXPECT_TRUE(fs::exists(copy));
  const json::Value disabled = ide.call("bots_skill_set_enabled", disable);
  EXPECT_EQ(json::to_string(*disabled.get("data")),
            R"([{"name":"tidy","description":"Tidies up.","enabled":false}])");
  EXPECT_TRUE(fs::exists(folders.home / "bots" / "b" / ".claude" / "inactive-skills" / "tidy"));

  EXPECT_EQ(
      json::to_string(*ide.call("bots_skill_remove", R"({"id":"b","name":"tidy"})").get("data")),
      "[]");
  EXPECT_EQ(json::to_string(*ide.call("bots_skills_inventory", R"({"id":"b"})").get("data")), "[]");
  EXPECT_TRUE(fs::exists(skill / "SKILL.md"));
  EXPECT_TRUE(fs::is_empty(folders.home / "scratch"));  // every staging folder is gone
}

}  // namespace
}  // namespace vesk::desktop::bots
