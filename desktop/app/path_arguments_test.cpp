// Every command argument that becomes a path or a file name, as the program serves it: a value
// that holds a NUL is refused, and nothing is done with the part before the NUL (the part the
// system would have seen).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/app/testing/program_commands.hpp"
#include "desktop/bots/registry/creation.hpp"
#include "desktop/bots/registry/new_bot_policy.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::app {
namespace {
namespace fs = std::filesystem;
namespace json = core::json;

// The JSON string of `before`, a NUL and `after`.
std::string cut(const std::string& before, std::string_view after) {
  return json::to_string(before + '\0' + std::string(after));
}
std::string text(const fs::path& path) {
  return json::to_string(path.string());
}
// The value as a refusal quotes it: whole, its NUL escaped.
std::string quoted(const fs::path& before, std::string_view after) {
  return "\"" + before.string() + "\\0" + std::string(after) + "\"";
}

class PathArguments : public program_testing::ProgramCommands {
 protected:
  fs::path bots() const { return root_ / "home" / "bots"; }

  json::Value answer(std::string_view command, const std::string& args) {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_TRUE(reply.ok) << command << ": " << json::to_string(reply.value);
    return reply.value;
  }
};

TEST_F(PathArguments, AValueWithANulIsRefusedAndNothingIsDone) {
  vesk::testing::TempDir outside;
  const fs::path plain = outside / "plain";
  fs::create_directories(plain / "inner");
  const vesk::testing::GitRepo repo;
  const fs::path skill = outside / "skill";
  vesk::testing::write_file(skill / "SKILL.md", "---\nname: skill\ndescription: d\n---\nSteps.\n");

  bots::ExecutionPolicyOfNewBots policy(bots());
  const bots::NewBot ana{"Ana", "sky", "claude", std::nullopt, "Be brief.", std::nullopt};
  ASSERT_EQ(bots::create_bot_folder(bots(), ana, policy).id, "ana");

  const json::Value added = answer("add_repo", R"({"path":)" + text(repo.root()) + "}");
  const std::string repo_id = json::to_string(*added.get("id"));
  answer("list_worktrees", R"({"repoId":)" + repo_id + "}");
  const std::string worktree = text(repo.root());
  const std::string in_worktree = R"({"worktreePath":)" + worktree;
  const json::Value preview =
      answer("bots_skill_preview", R"({"id":"ana","path":)" + text(skill) + "}");
  const std::string digest = json::to_string(*preview.get("digest"));

  struct Case {
    std::string command;
    std::string args;
    std::string kind;     // of the refusal
    std::string message;  // the whole refusal; empty: not compared
  };
  const std::string nothing = "/nothing";
  const std::vector<Case> cases = {
      // A folder, a project folder, a linked folder: the location is not found.
      {"preview_linked_folder", R"({"path":)" + cut(plain.string(), "/nothing/here") + "}",
       "pathNotFound", "location not found: " + quoted(plain, "/nothing/here")},
      {"create_folder", R"({"name":"L","sourcePath":)" + cut(plain.string(), "zzz") + "}",
       "pathNotFound", "location not found: " + quoted(plain, "zzz")},
      {"add_repo", R"({"path":)" + cut(repo.root().string(), nothing) + "}", "notAGitRepo",
       quoted(repo.root(), nothing) + " is not inside a git repository"},
      {"create_project", R"({"parentPath":)" + cut(plain.string(), nothing) + R"(,"name":"made"})",
       "pathNotFound", "location not found: " + quoted(plain, nothing)},
      {"create_project", R"({"parentPath":)" + text(plain) + R"(,"name":)" + cut("made", "x") + "}",
       "invalidName"},
      {"dialog_subfolders", R"({"showHidden":false,"path":)" + cut(plain.string(), nothing) + "}",
       "pathNotFound", "There is no folder at " + quoted(plain, nothing) + "."},
      // Names and refs handed to git.
      {"create_worktree", R"({"repoId":)" + repo_id + R"(,"name":)" + cut("w", "x") + "}",
       "invalidName"},
      {"create_worktree",
       R"({"repoId":)" + repo_id + R"(,"name":"w","baseRef":)" + cut("HEAD", "x") + "}",
       "invalidName"},
      {"list_commit_files", in_worktree + R"(,"hash":)" + cut("HEAD", "x") + "}", "changeRefused"},
      // A worktree named by its path.
      {"remove_worktree",
       R"({"repoId":)" + repo_id + R"(,"force":false,"worktreePath":)" +
           cut(repo.root().string(), "x") + "}",
       "worktreeNotFound"},
      {"list_directory",
       R"({"worktreePath":)" + cut(repo.root().string(), "x") + R"(,"relativePath":""})",
       "worktreeNotFound"},
      {"create_terminal",
       R"({"cols":80,"rows":24,"worktreePath":)" + cut(repo.root().string(), nothing) + "}",
       "terminal", "working directory does not exist: " + quoted(repo.root(), nothing)},
      // Paths inside a worktree.
      {"list_directory", in_worktree + R"(,"relativePath":)" + cut("README.md", "x") + "}",
       "invalidPath"},
      {"read_file", in_worktree + R"(,"relativePath":)" + cut("README.md", "x") + "}",
       "invalidPath"},
      {"read_file_image", in_worktree + R"(,"relativePath":)" + cut("a.png", ".png") + "}",
       "invalidPath"},
      {"write_file",
       in_worktree + R"(,"relativePath":)" + cut("README.md", "x") +
           R"(,"content":"b","expectedHash":null})",
       "invalidPath"},
      {"delete_worktree_file", in_worktree + R"(,"relativePath":)" + cut("README.md", "x") + "}",
       "invalidPath"},
      {"rename_worktree_file",
       in_worktree + R"(,"relativePath":"README.md","name":)" + cut("b.txt", "x") + "}",
       "invalidPath"},
      {"rename_worktree_file",
       in_worktree + R"(,"name":"b.txt","relativePath":)" + cut("README.md", "x") + "}",
       "invalidPath"},
      {"create_worktree_path",
       in_worktree + R"(,"directory":"","folder":false,"name":)" + cut("c.txt", "x") + "}",
       "invalidPath"},
      {"create_worktree_path",
       in_worktree + R"(,"name":"c.txt","folder":true,"directory":)" + cut("", "x") + "}",
       "invalidPath"},
      {"search_worktree_files",
       in_worktree + R"(,"query":"a","includeIgnored":false,)" +
           R"("includeHidden":false,"directory":)" + cut("", "x") + "}",
       "invalidPath"},
      {"reveal_in_file_manager", in_worktree + R"(,"relativePath":)" + cut("README.md", "x") + "}",
       "invalidPath"},
      {"stage_change", in_worktree + R"(,"relativePath":)" + cut("README.md", "x") + "}",
       "invalidPath"},
      {"stage_changes", in_worktree + R"(,"relativePaths":[)" + cut("README.md", "x") + "]}",
       "invalidPath"},
      {"unstage_change",
       in_worktree + R"(,"relativePath":)" + cut("README.md", "x") + R"(,"originalPath":null})",
       "invalidPath"},
      {"unstage_change",
       in_worktree + R"(,"relativePath":"README.md","originalPath":)" + cut("README.md", "x") + "}",
       "invalidPath"},
      {"discard_changes", in_worktree + R"(,"relativePaths":[)" + cut("README.md", "x") + "]}",
       "invalidPath"},
      {"read_file_diff",
       in_worktree + R"(,"relativePath":)" + cut("README.md", "x") +
           R"(,"originalPath":null,"source":{"kind":"unstaged"}})",
       "invalidPath"},
      // A bot's skills, and names that become a bot's or a channel's folder.
      {"bots_skill_preview", R"({"id":"ana","path":)" + cut(skill.string(), "garbage") + "}",
       "invalidBot", "could not read or write the bot's folder: Invalid argument"},
      {"bots_skill_add", R"({"id":"ana","path":)" + cut(skill.string(), "/nothing-here") + "}",
       "invalidBot", "could not read or write the bot's folder: Invalid argument"},
      {"bots_skill_install_reviewed",
       R"({"id":"ana","path":)" + cut(skill.string(), "x") + R"(,"name":"skill","digest":)" +
           digest + "}",
       "invalidBot"},
      {"bots_skill_inspect", R"({"id":"ana","name":)" + cut("skill", "x") + "}", "invalidBot"},
      {"bots_skill_remove", R"({"id":"ana","name":)" + cut("skill", "x") + "}", "invalidBot"},
      {"bots_skill_set_enabled", R"({"id":"ana","enabled":false,"name":)" + cut("skill", "x") + "}",
       "invalidBot"},
      {"bots_get", R"({"id":)" + cut("ana", "x") + "}", "invalidBot"},
      {"bots_create",
       R"({"bot":{"name":)" + cut("Bo", "x") +
           R"(,"color":"sky","provider":"claude","model":null,)" +
           R"("instructions":"Be brief.","team":null}})",
       "invalidBot"},
      {"channels_create", R"({"channel":{"members":["ana"],"name":)" + cut("room", "x") + "}}",
       "invalidBot"},
      {"remote_host_save",
       R"({"id":null,"label":"h","alias":"h","serverDirectory":)" + cut("/srv", "x") + "}", ""},
      {"remote_host_save",
       R"({"id":null,"label":"h","serverDirectory":null,"alias":)" + cut("h", "x") + "}", ""},
      {"open_link", R"({"url":)" + cut("https://example.com", "x") + "}", "invalidLink"},
  };
  for (const Case& c : cases) {
    const ipc::Reply reply = harness_.call(c.command, c.args);
    const std::string shown = c.command + " " + c.args + ": " + json::to_string(reply.value);
    EXPECT_FALSE(reply.ok) << shown;
    if (!c.kind.empty()) {
      const json::Value* kind = reply.value.get("kind");
      EXPECT_TRUE(kind != nullptr && *kind == json::Value(c.kind)) << shown;
    }
    if (!c.message.empty()) {
      const json::Value* message = reply.value.get("message");
      EXPECT_TRUE(message != nullptr && *message == json::Value(c.message)) << shown;
    }
  }

  // Nothing was acted on: no folder, project, worktree, branch, terminal or host made, no skill
  // installed, no bot or channel created, no file of the worktree changed.
  EXPECT_EQ(json::to_string(answer("list_folders", "{}")), "[]");
  EXPECT_EQ(answer("list_repos", "{}").as_array().size(), 1u);
  EXPECT_FALSE(fs::exists(plain / "made"));
  EXPECT_FALSE(fs::exists(bots() / "ana" / ".claude" / "skills" / "skill"));
  EXPECT_EQ(answer("bots_list", "{}").as_array().size(), 1u);
  EXPECT_EQ(json::to_string(answer("channels_list", "{}")), "[]");
  EXPECT_EQ(json::to_string(answer("list_terminals", "{}")), "[]");
  EXPECT_EQ(json::to_string(answer("remote_hosts", "{}")), "[]");
  EXPECT_EQ(repo.git({"branch", "--format=%(refname:short)"}), "main");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace vesk::desktop::app
