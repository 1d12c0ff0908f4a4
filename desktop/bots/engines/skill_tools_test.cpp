#include "desktop/bots/engines/skill_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/json/json.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using vesk::testing::TempDir;
using vesk::testing::write_file;

void add_skill(const fs::path& bot, const std::string& name) {
  write_file(bot / ".claude/skills" / name / "SKILL.md",
             "---\nname: " + name + "\ndescription: Does " + name + "\n---\nUse " + name + ".\n");
}

ChatGptToolAnswer read(const fs::path& bot, const std::string& arguments) {
  return run_skill_tool(open_held_root(bot), "bot_skill_read", json::parse(arguments).as_object());
}

TEST(SkillTools, ABotWithoutSkillsGetsNoDefinitionsAndTheListStopsAt64) {
  TempDir dir;
  fs::create_directories(dir / "bot");
  EXPECT_TRUE(skill_tool_schemas(open_held_root(dir / "bot")).empty());
  for (int i = 0; i < 70; ++i)
    add_skill(dir / "bot", "s" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  const auto schemas = skill_tool_schemas(open_held_root(dir / "bot"));
  ASSERT_EQ(schemas.size(), 2u);
  EXPECT_EQ(schemas[0].as_object().find("name")->as_string(), "bot_skill_list");
  EXPECT_EQ(
      json::to_string(*schemas[1].as_object().find("inputSchema")),
      R"({"type":"object","properties":{"name":{"type":"string","description":"Exact )"
      R"(installed skill name"},"reference":{"type":"string","description":"Optional )"
      R"(relative Markdown/text reference"}},"required":["name"],"additionalProperties":false})");
  const ChatGptToolAnswer listed =
      run_skill_tool(open_held_root(dir / "bot"), "bot_skill_list", {});
  ASSERT_TRUE(listed.ok);
  const json::Value skills = json::parse(listed.text);
  const json::Array& list = skills.as_object().find("skills")->as_array();
  ASSERT_EQ(list.size(), 64u);
  EXPECT_EQ(json::to_string(list[0]), R"({"name":"s00","description":"Does s00"})");
  EXPECT_EQ(run_skill_tool(open_held_root(dir / "bot"), "bot_skill_write", {}).text,
            "That skill function is not available.");
}

TEST(SkillTools, ReadsStayInsideTheSkillAndRefuseAlike) {
  TempDir dir;
  const fs::path bot = dir / "bot";
  add_skill(bot, "deploy");
  const fs::path skill = bot / ".claude/skills/deploy";
  write_file(skill / "docs/steps.md", "steps");
  write_file(skill / "notes.txt", "notes");
  write_file(skill / "NOTES.MD", "upper");
  write_file(skill / "data.json", "{}");
  write_file(skill / "README", "plain");
  write_file(skill / "my-Secret.md", "s");
  write_file(skill / "Credentials/x.md", "c");
  write_file(skill / ".hidden.md", "h");
  write_file(skill / "big.md", std::string(32769, 'b'));
  write_file(skill / "fits.md", std::string(32768, 'f'));
  write_file(skill / "bad.md", "\xff\xfe");
  write_file(dir / "outside.md", "outside");
  fs::create_symlink(dir / "outside.md", skill / "link.md");
  fs::create_directories(dir / "elsewhere/linked");
  write_file(dir / "elsewhere/linked/SKILL.md", "---\ndescription: L\n---\n");
  fs::create_symlink(dir / "elsewhere/linked", bot / ".claude/skills/linked");

  const std::string whole = "---\nname: deploy\ndescription: Does deploy\n---\nUse deploy.\n";
  const std::string refused = "That file is not an available reference in an installed skill.";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name":"deploy"})", whole},
      {R"({"name":"deploy","reference":"docs/steps.md"})", "steps"},
      {R"({"name":"deploy","reference":"notes.txt"})", "notes"},
      {R"({"name":"deploy","reference":"fits.md"})", std::string(32768, 'f')},
      {R"({"name":"deploy","reference":7})", whole},
      {R"({"name":"deploy","reference":"../deploy/notes.txt"})", refused},
      {R"({"name":"deploy","reference":"./notes.txt"})", refused},
      {R"({"name":"deploy","reference":"/notes.txt"})", refused},
      {R"({"name":"deploy","reference":"C:notes.txt"})", refused},
      {R"({"name":"deploy","reference":"docs\\steps.md"})", refused},
      {R"({"name":"deploy","reference":"docs//steps.md"})", refused},
      {R"({"name":"deploy","reference":"NOTES.MD"})", refused},
      {R"({"name":"deploy","reference":"data.json"})", refused},
      {R"({"name":"deploy","reference":"README"})", refused},
      {R"({"name":"deploy","reference":"my-Secret.md"})", refused},
      {R"({"name":"deploy","reference":"Credentials/x.md"})", refused},
      {R"({"name":"deploy","reference":".hidden.md"})", refused},
      {R"({"name":"deploy","reference":"big.md"})", refused},
      {R"({"name":"deploy","reference":"bad.md"})", refused},
      {R"({"name":"deploy","reference":"link.md"})", refused},
      {R"({"name":"deploy","reference":"missing.md"})", refused},
      {R"({"name":"deploy","reference":")" + std::string(254, 'a') + R"(.md"})", refused},
      {R"({"name":"linked"})", refused},
      {R"({"name":"Deploy"})", refused},
      {R"({"name":"other"})", refused},
      {R"({"reference":"notes.txt"})", "Select a skill by its exact name."},
      {R"({"name":1})", "Select a skill by its exact name."},
  };
  for (const auto& [arguments, text] : cases) {
    const ChatGptToolAnswer answer = read(bot, arguments);
    EXPECT_EQ(answer.text, text) << arguments;
    EXPECT_EQ(answer.ok, text != refused && !text.starts_with("Select")) << arguments;
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
