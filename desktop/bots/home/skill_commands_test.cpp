// The skill commands through the dispatcher, over a real bot folder and skill folders outside
// the home folder.
#include "desktop/bots/home/skill_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/bots/home/skill_manifest.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;

ipc::CommandTable skill_table() {
  ipc::CommandTable table;
  register_skill_commands(table);
  return table;
}

std::string quoted(const fs::path& path) {
  return core::json::to_string(path.string());
}

class SkillCommands : public ::testing::Test {
 protected:
  SkillCommands() {
    vesk::testing::write_file(home_ / "bots" / "b" / "bot.json", "{}");
    vesk::testing::write_file(skill_ / "SKILL.md",
                              skill_manifest_text({"tidy", "Tidies up.", "Steps.\n"}));
    vesk::testing::write_file(skill_ / "ref" / "notes.md", "notes");
    if (const char* old = std::getenv("VESK_HOME")) saved_home_ = old;
    ::setenv("VESK_HOME", home_.path().c_str(), 1);
    harness_.manage(std::make_shared<BotsRoot>(bots_root_of(home_.path())));
  }
  ~SkillCommands() override {
    if (saved_home_) {
      ::setenv("VESK_HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("VESK_HOME");
    }
  }

  std::string digest_of_preview() {
    const ipc::Reply preview =
        harness_.call("bots_skill_preview", R"({"id":"b","path":)" + quoted(skill_) + "}");
    EXPECT_TRUE(preview.ok) << core::json::to_string(preview.value);
    return preview.value.get("digest") ? preview.value.get("digest")->as_string() : "";
  }

  vesk::testing::TempDir home_;
  vesk::testing::TempDir outside_;
  fs::path skill_ = outside_ / "tidy";
  std::optional<std::string> saved_home_;
  CommandHarness harness_{skill_table()};
};

TEST_F(SkillCommands, ReviewInstallMoveAndRemove) {
  const std::string digest = digest_of_preview();
  ASSERT_EQ(digest.size(), 64u);
  const std::string path = quoted(skill_);
  const std::string tidy = R"({"name":"tidy","description":"Tidies up.")";
  const std::string install =
      R"({"id":"b","path":)" + path + R"(,"name":"tidy","digest":")" + digest + R"("})";
  expect_command_cases(
      harness_,
      {
          {"no bot", "bots_skills", R"({"id":"x"})", false,
           R"({"kind":"invalidBot","message":"there is no bot with that id"})", ""},
          {"none yet", "bots_skills_inventory", R"({"id":"b"})", true, "[]", ""},
          {"preview", "bots_skill_preview", R"({"id":"b","path":)" + path + "}", true,
           R"({"name":"tidy","markdown":"---\nname: tidy\ndescription: \"Tidies up.\"\n---\nSteps.\n","files":["SKILL.md","ref/notes.md"],"digest":")" +
               digest + R"("})",
           ""},
          {"preview inside the home", "bots_skill_preview",
           R"({"id":"b","path":)" + quoted(home_ / "bots" / "b") + "}", false, "", "invalidBot"},
          {"wrong digest", "bots_skill_install_reviewed",
           R"({"id":"b","path":)" + path + R"(,"name":"tidy","digest":"00"})", false,
           R"({"kind":"invalidBot","message":"the configuration request is invalid: the skill changed after the request; ask again"})",
           ""},
          {"install", "bots_skill_install_reviewed", install, true,
           "[" + tidy + R"(,"enabled":true}])", ""},
          {"install again", "bots_skill_install_reviewed", install, true,
           "[" + tidy + R"(,"enabled":true}])", ""},
          {"listed", "bots_skills", R"({"id":"b"})", true, "[" + tidy + "}]", ""},
          {"inspect", "bots_skill_inspect", R"({"id":"b","name":"tidy"})", true, "", ""},
          {"disable", "bots_skill_set_enabled", R"({"id":"b","name":"tidy","enabled":false})", true,
           "[" + tidy + R"(,"enabled":false}])", ""},
          {"enabled ones", "bots_skills", R"({"id":"b"})", true, "[]", ""},
          {"add taken", "bots_skill_add", R"({"id":"b","path":)" + path + "}", false,
           R"({"kind":"invalidBot","message":"the bot already has a skill with that name"})", ""},
          {"remove disabled", "bots_skill_remove", R"({"id":"b","name":"tidy"})", true, "[]", ""},
          {"remove again", "bots_skill_remove", R"({"id":"b","name":"tidy"})", false,
           R"({"kind":"invalidBot","message":"the bot has no skill with that name"})", ""},
          {"add", "bots_skill_add", R"({"id":"b","path":)" + path + "}", true, "[" + tidy + "}]",
           ""},
      });
  const ipc::Reply inspected = harness_.call("bots_skill_inspect", R"({"id":"b","name":"tidy"})");
  EXPECT_EQ(inspected.value.get("digest")->as_string(), digest);
}

TEST_F(SkillCommands, WideningCommandsAnswerOnlyTheMainWindowAndAddChecksTheSource) {
  const std::string path = quoted(skill_);
  ipc::CallContext other;
  other.window = "preview";
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"bots_skill_add", R"({"id":"b","path":)" + path + "}"},
           {"bots_skill_install_reviewed", R"({"id":"b","path":)" + path +
                                               R"(,"name":"tidy","digest":")" +
                                               digest_of_preview() + R"("})"},
           {"bots_skill_set_enabled", R"({"id":"b","name":"tidy","enabled":true})"},
       }) {
    const ipc::Reply reply = harness_.call(command, args, other);
    EXPECT_FALSE(reply.ok) << command;
    EXPECT_EQ(
        core::json::to_string(reply.value),
        R"({"kind":"changeRefused","message":"Open the bot in Vesk to change what it may do."})")
        << command;
  }
  // A folder inside the home folder, another bot's skill among them, is never a source.
  vesk::testing::write_file(home_ / "bots" / "c" / "bot.json", "{}");
  vesk::testing::write_file(home_ / "bots" / "c" / ".claude" / "skills" / "tidy" / "SKILL.md",
                            skill_manifest_text({"tidy", "Tidies up.", "Steps.\n"}));
  const ipc::Reply reply = harness_.call(
      "bots_skill_add",
      R"({"id":"b","path":)" + quoted(home_ / "bots" / "c" / ".claude" / "skills" / "tidy") + "}");
  EXPECT_EQ(
      core::json::to_string(reply.value),
      R"({"kind":"invalidBot","message":"that folder is not a skill: it needs a SKILL.md with a name and a description"})");
  EXPECT_FALSE(fs::exists(home_ / "bots" / "b" / ".claude"));
}

}  // namespace
}  // namespace vesk::desktop::bots
