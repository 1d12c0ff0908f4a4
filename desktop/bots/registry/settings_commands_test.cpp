// The bots screen's catalogue and settings commands through the dispatcher, over real bot folders
// and a real policy file: arguments as the front end sends them, answers and rejections as it
// receives them, and what each change leaves on disk.
#include "desktop/bots/registry/settings_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/bots/registry/catalogue_commands.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using ipc::testing::CommandHarness;
using ipc::testing::expect_command_cases;
using vesk::testing::read_file;

// The registered projects: one local and one remote, counted so a case can see it was not asked.
class TwoProjects final : public worktrees::RegisteredRepos {
 public:
  std::vector<worktrees::ProjectEntry> list_projects() override {
    ++asked;
    if (broken) throw std::logic_error("the workspace service is not registered");
    return {{"p1", "One"}, {"vesk-ssh:devbox:p2", "Two"}};
  }
  std::vector<worktrees::WorktreePathEntry> local_worktree_paths(const std::string&) override {
    return {};
  }
  worktrees::ListOrFailure<worktrees::WorktreeInfo> project_worktrees(const std::string&) override {
    return std::vector<worktrees::WorktreeInfo>{};
  }
  worktrees::ListOrFailure<worktrees::WorktreePathEntry> project_worktree_paths(
      const std::string&) override {
    return std::vector<worktrees::WorktreePathEntry>{};
  }
  std::atomic<int> asked = 0;
  std::atomic<bool> broken = false;
};

ipc::CommandTable bot_table() {
  ipc::CommandTable table;
  register_catalogue_commands(table);
  register_settings_commands(table);
  return table;
}

constexpr const char* kUnknown = R"("there is no bot with that id")";

class BotCommands : public ::testing::Test {
 protected:
  BotCommands() {
    harness_.manage(std::make_shared<BotsRoot>(bots_root_of(home_.path())));
    harness_.manage(std::static_pointer_cast<worktrees::RegisteredRepos>(repos_));
  }

  fs::path root() const { return home_ / "bots"; }

  // A rejection's message, or the answer's JSON when the call resolved.
  std::string refusal(std::string_view command, std::string_view args,
                      ipc::CallContext context = {}) {
    const ipc::Reply reply = harness_.call(command, args, std::move(context));
    EXPECT_FALSE(reply.ok) << core::json::to_string(reply.value);
    const core::json::Value* message = reply.value.get("message");
    return message ? message->as_string() : core::json::to_string(reply.value);
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<TwoProjects> repos_ = std::make_shared<TwoProjects>();
  CommandHarness harness_{bot_table()};
};

TEST_F(BotCommands, TwoBotsOfOneNameGetFoldersFilesAndPoliciesOfTheirOwn) {
  const std::string bot = R"({"bot":{"name":"  Build Helper! ","color":"teal","provider":"claude",)"
                          R"("instructions":"  Review diffs.  ","model":" opus ","team":null}})";
  expect_command_cases(
      harness_,
      {
          {"no root yet", "bots_list", "{}", true, "[]", ""},
          {"first", "bots_create", bot, true,
           R"({"id":"build-helper","name":"Build Helper!","color":"teal","provider":"claude",)"
           R"("model":"opus","team":null})",
           ""},
          {"second of the name", "bots_create", bot, true,
           R"({"id":"build-helper-2","name":"Build Helper!","color":"teal","provider":"claude",)"
           R"("model":"opus","team":null})",
           ""},
          // The positional form names every field; a nullable one may be null but not missing.
          {"positional", "bots_create", R"({"bot":["Zed","sky","chatgpt",null,"Hi.",null]})", true,
           "", ""},
          {"positional too short", "bots_create", R"({"bot":["Zed","sky","chatgpt",null,"Hi."]})",
           false, "", ""},
          {"colour in capitals", "bots_create",
           R"({"bot":{"name":"A","color":"Teal","provider":"claude","instructions":"x"}})", false,
           "", "invalidBot"},
          {"same names by id", "bots_list", "{}", true,
           R"([{"id":"build-helper","name":"Build Helper!","color":"teal","provider":"claude",)"
           R"("model":"opus","team":null},{"id":"build-helper-2","name":"Build Helper!",)"
           R"("color":"teal","provider":"claude","model":"opus","team":null},{"id":"zed",)"
           R"("name":"Zed","color":"sky","provider":"chatgpt","model":null,"team":null}])",
           ""},
      });
  EXPECT_EQ(refusal("bots_create", R"({"bot":{"name":"A","color":"sky","provider":"claude"}})"),
            R"("invalid args `bot` for command `bots_create`: missing field `instructions`")");
  EXPECT_EQ(
      refusal("bots_create",
              R"({"bot":{"name":"?!","color":"sky","provider":"claude","instructions":"x"}})"),
      "the bot name needs 1 to 40 characters, with letters or digits");

  for (const char* id : {"build-helper", "build-helper-2"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(read_file(root() / id / "INSTRUCTIONS.md"), "  Review diffs.  ");
    EXPECT_EQ(read_file(root() / id / "bot.json"),
              "{\n  \"name\": \"Build Helper!\",\n  \"color\": \"teal\",\n  \"provider\": "
              "\"claude\",\n  \"model\": \"opus\",\n  \"approvalMode\": \"ask\",\n  \"team\": "
              "null,\n  \"projects\": [],\n  \"commands\": []\n}");
    EXPECT_EQ(fs::status(root() / id).permissions(), fs::perms(0700));
  }
  EXPECT_EQ(read_file(home_ / "bot-execution-policy.json"),
            R"({"build-helper":{"mode":"worktree","hosts":[],"once":{}},)"
            R"("build-helper-2":{"mode":"worktree","hosts":[],"once":{}},)"
            R"("zed":{"mode":"worktree","hosts":[],"once":{}}})");

  // Modes of their own: changing one bot leaves the other as it was.
  EXPECT_TRUE(
      harness_.call("bots_set_approval_mode", R"({"id":"build-helper-2","mode":"autonomous"})").ok);
  EXPECT_EQ(
      core::json::to_string(harness_.call("bots_approval_mode", R"({"id":"build-helper"})").value),
      R"("ask")");
}

TEST_F(BotCommands, ProfileAndInstructionsChangeOnlyWhatTheyName) {
  ASSERT_TRUE(harness_
                  .call("bots_create", R"({"bot":{"name":"Ana","color":"rose","provider":"claude",)"
                                       R"("instructions":"Be brief.","model":null,"team":"core"}})")
                  .ok);
  const std::string folder = core::json::to_string(core::json::Value((root() / "ana").string()));
  expect_command_cases(
      harness_,
      {
          {"detail", "bots_get", R"({"id":"ana"})", true,
           R"({"id":"ana","name":"Ana","title":null,"color":"rose","provider":"claude",)"
           R"("model":null,"instructions":"Be brief.","folder":)" +
               folder + R"(,"team":"core"})",
           ""},
          {"title", "bots_update_profile",
           R"({"id":"ana","profile":{"name":" Ana B ","title":" Lead "}})", true,
           R"({"id":"ana","name":"Ana B","title":"Lead","color":"rose","provider":"claude",)"
           R"("model":null,"instructions":"Be brief.","folder":)" +
               folder + R"(,"team":"core"})",
           ""},
          {"title too long", "bots_update_profile",
           R"({"id":"ana","profile":{"name":"Ana","title":")" + std::string(121, 't') + R"("}})",
           false, R"({"kind":"invalidBot","message":"the title can be at most 120 characters"})",
           ""},
          {"blank title clears", "bots_update_profile",
           R"({"id":"ana","profile":{"name":"Ana B","title":"   "}})", true, "", ""},
          {"instructions trimmed", "bots_update_instructions",
           R"({"id":"ana","instructions":"  Be kind.  "})", true, "", ""},
          {"instructions blank", "bots_update_instructions", R"({"id":"ana","instructions":" "})",
           false, "", "invalidBot"},
      });
  EXPECT_EQ(read_file(root() / "ana" / "INSTRUCTIONS.md"), "Be kind.");
  EXPECT_EQ(read_file(root() / "ana" / "bot.json").find("title"), std::string::npos);
  EXPECT_NE(read_file(root() / "ana" / "bot.json").find("\"name\": \"Ana B\""), std::string::npos);
}

TEST_F(BotCommands, EachSettingIsStoredAndReadBack) {
  vesk::testing::write_file(root() / "b" / "INSTRUCTIONS.md", "Hi.");
  vesk::testing::write_file(root() / "b" / "bot.json", R"({"name":"B","commands":[]})");
  expect_command_cases(
      harness_,
      {
          {"no patterns", "bots_allowed_commands", R"({"id":"b"})", true, "[]", ""},
          {"mode at first", "bots_approval_mode", R"({"id":"b"})", true, R"("ask")", ""},
          {"set autonomous", "bots_set_approval_mode", R"({"id":"b","mode":"autonomous"})", true,
           R"("autonomous")", ""},
          {"mode after", "bots_approval_mode", R"({"id":"b"})", true, R"("autonomous")", ""},
          {"mode in capitals", "bots_set_approval_mode", R"({"id":"b","mode":"Ask"})", false,
           R"("invalid args `mode` for command `bots_set_approval_mode`: unknown variant `Ask`, )"
           R"(expected `ask` or `autonomous`")",
           ""},
          {"no default project", "bots_default_project", R"({"id":"b"})", true, "null", ""},
          {"remote project", "bots_set_default_project",
           R"({"id":"b","projectId":"vesk-ssh:devbox:p2"})", true, "null", ""},
          {"project read back", "bots_default_project", R"({"id":"b"})", true,
           R"("vesk-ssh:devbox:p2")", ""},
          {"project of other case", "bots_set_default_project", R"({"id":"b","projectId":"P1"})",
           false,
           R"({"kind":"invalidBot","message":"that project is no longer registered in Vesk"})", ""},
          {"still the remote one", "bots_default_project", R"({"id":"b"})", true,
           R"("vesk-ssh:devbox:p2")", ""},
          {"setup", "bots_update_setup",
           R"({"id":"b","setup":{"provider":"grok","model":"  grok-4 ","team":")" +
               std::string(24, 'x') + R"("}})",
           true, "", ""},
          {"team of 25", "bots_update_setup",
           R"({"id":"b","setup":{"provider":"claude","model":null,"team":")" +
               std::string(25, 'x') + R"("}})",
           false, R"({"kind":"invalidBot","message":"the team name is longer than 24 characters"})",
           ""},
          {"engine in capitals", "bots_update_setup",
           R"({"id":"b","setup":{"provider":"Claude","model":null,"team":null}})", false,
           R"({"kind":"invalidBot","message":"that provider is not one Vesk knows"})", ""},
      });
  const std::string stored = read_file(root() / "b" / "bot.json");
  EXPECT_NE(stored.find("\"provider\": \"grok\",\n  \"model\": \"grok-4\""), std::string::npos)
      << stored;
  EXPECT_NE(stored.find("\"approvalMode\": \"autonomous\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"defaultProjectId\": \"vesk-ssh:devbox:p2\""), std::string::npos);

  // Clearing the default project asks nothing of the registered projects.
  const int asked = repos_->asked;
  EXPECT_TRUE(harness_.call("bots_set_default_project", R"({"id":"b","projectId":null})").ok);
  EXPECT_EQ(repos_->asked, asked);
  EXPECT_EQ(read_file(root() / "b" / "bot.json").find("defaultProjectId"), std::string::npos);

  // A body that fails with anything but a bot error answers as one that did not run to its end.
  repos_->broken = true;
  const ipc::Reply panicked =
      harness_.call("bots_set_default_project", R"({"id":"b","projectId":"p1"})");
  EXPECT_EQ(core::json::to_string(*panicked.value.get("kind")), R"("internal")");
  const std::string message = panicked.value.get("message")->as_string();
  EXPECT_TRUE(message.starts_with("background task failed: task ")) << message;
  EXPECT_TRUE(message.ends_with("\"the workspace service is not registered\"")) << message;
  EXPECT_EQ(read_file(root() / "b" / "bot.json").find("defaultProjectId"), std::string::npos);

  // Another window may read the mode but never change it.
  ipc::CallContext preview;
  preview.window = "preview";
  EXPECT_TRUE(harness_.call("bots_approval_mode", R"({"id":"b"})", preview).ok);
  const ipc::Reply refused =
      harness_.call("bots_set_approval_mode", R"({"id":"b","mode":"ask"})", preview);
  EXPECT_EQ(
      core::json::to_string(refused.value),
      R"({"kind":"changeRefused","message":"Open the bot in Vesk to change what it may do."})");
  EXPECT_EQ(core::json::to_string(harness_.call("bots_approval_mode", R"({"id":"b"})").value),
            R"("autonomous")");
}

TEST_F(BotCommands, AnIdThatNamesNoBotIsRefusedByEveryCommand) {
  vesk::testing::write_file(root() / "b" / "bot.json", "{}");
  fs::create_directories(root() / "empty");
  fs::create_directories(root() / "Upper");
  vesk::testing::write_file(root() / "Upper" / "bot.json", "{}");
  for (const std::string& id :
       std::vector<std::string>{"", "Upper", "empty", std::string(65, 'a'), "../b"}) {
    SCOPED_TRACE(id);
    const std::string key = core::json::to_string(core::json::Value(id));
    for (const std::string& call : std::vector<std::string>{
             R"(bots_get {"id":)" + key + "}",
             R"(bots_allowed_commands {"id":)" + key + "}",
             R"(bots_approval_mode {"id":)" + key + "}",
             R"(bots_set_approval_mode {"id":)" + key + R"(,"mode":"ask"})",
             R"(bots_default_project {"id":)" + key + "}",
             R"(bots_set_default_project {"id":)" + key + R"(,"projectId":null})",
             R"(bots_update_setup {"id":)" + key +
                 R"(,"setup":{"provider":"claude","model":null,"team":null}})",
             R"(bots_update_profile {"id":)" + key + R"(,"profile":{"name":"X","title":null}})",
             R"(bots_update_instructions {"id":)" + key + R"(,"instructions":"x"})",
         }) {
      const size_t space = call.find(' ');
      const ipc::Reply reply = harness_.call(call.substr(0, space), call.substr(space + 1));
      EXPECT_EQ(core::json::to_string(reply.value),
                std::string(R"({"kind":"invalidBot","message":)") + kUnknown + "}")
          << call;
    }
  }
  EXPECT_FALSE(fs::exists(root() / "Upper" / "INSTRUCTIONS.md"));
}

}  // namespace
}  // namespace vesk::desktop::bots
