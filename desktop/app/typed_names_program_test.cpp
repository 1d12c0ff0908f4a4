// The names a person types, through the running program: each refuses the characters that would
// hide part of it or fake a line, and a refusal that quotes a value with a NUL shows all of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "testing/running_ide.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::app {
namespace {

namespace json = vesk::core::json;

class TypedNamesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    vesk::testing::write_file(folders_.home / "config.json", R"({"terminal":{"ptyDaemon":false}})");
    ide_ = std::make_unique<vesk::testing::RunningIde>(VESK_IDE_PATH, folders_);
  }

  // The answer's data, failing the test when the call was refused.
  json::Value ok(std::string_view command, const std::string& args) {
    const json::Value answer = ide_->call(command, args);
    EXPECT_TRUE(answer.get("ok")->as_bool()) << command << ": " << json::to_string(answer);
    const json::Value* data = answer.get("data");
    return data ? *data : json::Value();
  }
  // The refusal, as JSON text ("" when the call succeeded).
  std::string refusal(std::string_view command, const std::string& args) {
    const json::Value answer = ide_->call(command, args);
    if (answer.get("ok")->as_bool()) return "";
    return json::to_string(*answer.get("error"));
  }

  vesk::testing::TempDir root_;
  vesk::testing::IdeFolders folders_ = vesk::testing::IdeFolders::under(root_.path());
  std::unique_ptr<vesk::testing::RunningIde> ide_;
};

TEST_F(TypedNamesProgram, EveryNameRefusesHiddenCharactersWithItsSentence) {
  const std::string folder = ok("create_folder", R"({"name":"Work"})").get("id")->as_string();
  const std::string member =
      ok("team_add_member", R"({"member":{"kind":"agent","role":"Writer","orchestrator":false,)"
                            R"("task":"","acceptance":"","dependsOn":[],"worktree":"/w"}})")
          .get("id")
          ->as_string();
  const std::string parent = json::to_string(json::Value(root_.path().string()));
  const auto ipc_error = [](std::string kind, std::string message) {
    return R"({"kind":")" + kind + R"(","message":")" + message + R"("})";
  };
  const std::string name_refusal =
      ipc_error("invalidName", "invalid name: the name cannot contain control characters");
  const std::string team_refusal =
      ipc_error("teamInvalid", "the name cannot contain control characters");
  struct Field {
    std::string command;
    std::string before;  // the arguments up to the name's value
    std::string after;   // and after it
    std::string refused;
  };
  const std::vector<Field> fields = {
      {"create_folder", R"({"name":)", "}", name_refusal},
      {"rename_folder", R"({"folderId":")" + folder + R"(","name":)", "}", name_refusal},
      {"create_project", R"({"parentPath":)" + parent + R"(,"name":)", "}",
       ipc_error(
           "invalidName",
           R"(invalid name: the project name cannot contain / \\ : * ? \" < > | or control characters)")},
      {"remote_host_save", R"({"alias":"box","label":)", "}",
       "\"Enter a host name of 1\u201380 characters without control characters\""},
      {"team_add_member",
       R"({"member":{"kind":"agent","orchestrator":false,"task":"","acceptance":"",)"
       R"("dependsOn":[],"worktree":"/w","role":)",
       "}}", team_refusal},
      {"team_set_role", R"({"memberId":")" + member + R"(","role":)", "}", team_refusal},
      {"team_note_save", R"({"worktree":"/w","expected":null,"content":"x","name":)", "}",
       team_refusal},
  };
  // NUL, other C0 controls, DEL, a C1 control, the line and paragraph separators, a
  // bidirectional override and an isolate, each inside a name.
  for (const char* hidden : {"\\u0000", "\\u0001", "\\n", "\\u001b", "\\u007f", "\\u0085",
                             "\\u2028", "\\u2029", "\\u202e", "\\u2066"}) {
    const std::string name = std::string("\"Pl") + hidden + "an\"";
    for (const Field& field : fields) {
      EXPECT_EQ(refusal(field.command, field.before + name + field.after), field.refused)
          << field.command << " " << hidden;
    }
  }
  // Nothing of it was kept.
  EXPECT_EQ(json::to_string(*ok("list_folders", "{}").as_array().at(0).get("name")), "\"Work\"");
  EXPECT_EQ(json::to_string(ok("remote_hosts", "{}")), "[]");
  const json::Value team = ok("team_snapshot", "{}");
  EXPECT_EQ(team.get("notes")->as_array().size(), 0u);
  ASSERT_EQ(team.get("members")->as_array().size(), 1u);
  EXPECT_EQ(team.get("members")->as_array()[0].get("role")->as_string(), "Writer");
}

TEST_F(TypedNamesProgram, ARefusalQuotingAValueWithANulShowsAllOfItEscaped) {
  EXPECT_EQ(refusal("rename_folder", R"({"folderId":"gone\u0000folder","name":"New"})"),
            R"({"kind":"folderNotFound","message":"folder not found: \"gone\\0folder\""})");
  EXPECT_EQ(refusal("team_note_delete", R"({"worktree":"/w","name":"Old\u0000plan"})"),
            R"({"kind":"teamRefused","message":"no note named \"Old\\0plan\" in this team"})");
  // A name quoted as the command trimmed it, without the white space around it.
  const std::string parent = json::to_string(json::Value(root_.path().string()));
  EXPECT_EQ(
      refusal("create_project", R"({"parentPath":)" + parent + R"(,"name":" Pl\u0000an.\u3000"})"),
      R"({"kind":"invalidName","message":"invalid name: \"Pl\\0an.\" is not a valid folder name"})");
  // A refusal that the JSON reader words, the unknown variant, quotes past the NUL too.
  EXPECT_EQ(
      refusal("pull_branch", R"({"worktreePath":"/nowhere","kind":"fast\u0000Forward"})"),
      R"("invalid args `kind` for command `pull_branch`: unknown variant `\"fast\\0Forward\"`, )"
      R"(expected `fastForward` or `rebase`")");
}

}  // namespace
}  // namespace vesk::desktop::app
