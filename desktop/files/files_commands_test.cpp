// The file commands through the dispatcher on a real git worktree the workspace knows.
#include "desktop/files/files_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/files/file_content.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_target.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::files {
namespace {

namespace json = core::json;
using ipc::testing::CommandCase;

ipc::CommandTable files_table() {
  ipc::CommandTable table;
  register_files_commands(table);
  return table;
}

class FilesCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("src/main.cpp", "int main() {}\n");
    repo_.commit_all("source");
    known_.replace("r1", {repo_.root().string()});
  }
  // The JSON text of an arguments object for the repository's worktree and `rest`.
  std::string args(const std::string& rest = "") const {
    std::string text = "{\"worktreePath\":" + json::to_string(repo_.root().string());
    if (!rest.empty()) text += "," + rest;
    return text + "}";
  }

  // Calls `command` with `args` while the only xdg-open on PATH is the script `body`.
  ipc::Reply call_with_opener(const std::string& body, const std::string& command,
                              const std::string& arguments) {
    testing::write_file(opener_ / "xdg-open", "#!/bin/sh\n" + body);
    EXPECT_EQ(::chmod((opener_ / "xdg-open").c_str(), 0755), 0);
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", opener_.path().c_str(), 1);
    ipc::Reply reply = harness_.call(command, arguments);
    ::setenv("PATH", old_path.c_str(), 1);
    return reply;
  }

  testing::GitRepo repo_;
  const testing::TempDir opener_;
  ipc::testing::CommandHarness harness_{files_table()};
  std::shared_ptr<workspace::WorkspaceService> workspace_ =
      harness_.manage(std::make_shared<workspace::WorkspaceService>(nullptr, nullptr));
  workspace::KnownWorktrees& known_ = workspace_->known_worktrees;
};

TEST_F(FilesCommands, EachCommandOnALocalWorktree) {
  const std::string stale_hash = core::files::file_content_hash("something else");
  const std::string new_hash = core::files::file_content_hash("two\n");
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"read", "read_file", args(R"("relativePath":"src/main.cpp")"), true,
           R"({"content":"int main() {}\n","hash":")" +
               core::files::file_content_hash("int main() {}\n") + "\"}",
           ""},
          {"create the file to write", "create_worktree_path",
           args(R"("directory":"","name":"notes.txt","folder":false)"), true, R"("notes.txt")", ""},
          {"write without a hash", "write_file",
           args(R"("relativePath":"notes.txt","content":"one\n")"), true, "", ""},
          {"write with a null hash", "write_file",
           args(R"("relativePath":"notes.txt","content":"two\n","expectedHash":null)"), true,
           R"({"content":"two\n","hash":")" + new_hash + "\"}", ""},
          {"write with a stale hash", "write_file",
           args(R"("relativePath":"notes.txt","content":"three\n","expectedHash":")" + stale_hash +
                "\""),
           false, "", "fileChanged"},
          {"create a folder", "create_worktree_path",
           args(R"("directory":"src","name":"lib","folder":true)"), true, R"("src/lib")", ""},
          {"create a file", "create_worktree_path",
           args(R"("directory":"","name":"empty.txt","folder":false)"), true, R"("empty.txt")", ""},
          {"rename", "rename_worktree_file",
           args(R"("relativePath":"empty.txt","name":"moved.txt")"), true, R"("moved.txt")", ""},
          {"delete", "delete_worktree_file", args(R"("relativePath":"moved.txt")"), true, "null",
           ""},
          {"image of a text file", "read_file_image", args(R"("relativePath":"src/main.cpp")"),
           false, "", ""},
          {"missing file", "read_file", args(R"("relativePath":"gone.txt")"), false, "",
           "pathNotFound"},
          {"reveal outside the worktree", "reveal_in_file_manager",
           args(R"("relativePath":"../elsewhere")"), false, "", "invalidPath"},
      });
  EXPECT_EQ(repo_.read("notes.txt"), "two\n");
  EXPECT_FALSE(std::filesystem::exists(repo_.root() / "moved.txt"));

  const ipc::Reply listing = harness_.call("list_directory", args(R"("relativePath":"src")"));
  ASSERT_TRUE(listing.ok) << json::to_string(listing.value);
  EXPECT_NE(json::to_string(listing.value).find("main.cpp"), std::string::npos);

  const ipc::Reply found = harness_.call(
      "search_worktree_files",
      args(R"("directory":"","query":"main","includeIgnored":false,"includeHidden":false)"));
  ASSERT_TRUE(found.ok) << json::to_string(found.value);
  EXPECT_NE(json::to_string(found.value).find("src/main.cpp"), std::string::npos);
}

// The system's opener on PATH answers "no application" (xdg-open's exit code 3).
TEST_F(FilesCommands, RevealThatCannotOpenNamesTheFolderEscaped) {
  repo_.write("a\nb/notes.txt", "x\n");
  const ipc::Reply reply = call_with_opener("exit 3\n", "reveal_in_file_manager",
                                            args(R"("relativePath":"a\nb/notes.txt")"));
  ASSERT_FALSE(reply.ok);
  const std::string folder = std::filesystem::canonical(repo_.root()).string() + "/a\\nb";
  EXPECT_EQ(reply.value,
            json::Value(json::Object{{"kind", "fileSystem"},
                                     {"message", "could not read \"" + folder +
                                                     "\": no application is set up to open it"}}));
}

// A file shows the folder that holds it; a folder, the root included, shows itself.
TEST_F(FilesCommands, RevealOpensTheFolderOfAFileOrTheFolderItself) {
  const std::string root = std::filesystem::canonical(repo_.root()).string();
  const std::pair<const char*, std::string> cases[] = {
      {"src/main.cpp", root + "/src"}, {"src", root + "/src"}, {"", root}};
  for (const auto& [path, folder] : cases) {
    SCOPED_TRACE(path);
    const ipc::Reply reply = call_with_opener(
        "printf '%s' \"$1\" > '" + (opener_ / "opened").string() + "'\n", "reveal_in_file_manager",
        args("\"relativePath\":" + json::to_string(std::string(path))));
    EXPECT_TRUE(reply.ok) << json::to_string(reply.value);
    EXPECT_EQ(testing::read_file(opener_ / "opened"), folder);
  }
}

// One saved checkout on a host that is never reached.
class OneCheckout : public worktrees::RemoteCheckoutRegistry {
 public:
  worktrees::RemoteWorktree find_checkout(std::string_view) override { return {}; }
  worktrees::SshProjects list_ssh_projects(const std::vector<persistence::Repo>&) override {
    return {};
  }
  worktrees::WorktreeInfo register_child_checkout(std::string_view,
                                                  const rpc::RemoteCheckout&) override {
    throw worktrees::TargetError("unused");
  }
  void check_no_ssh_terminals(std::string_view) override {}
  bool forget_remote_checkout(std::string_view) override { return false; }
  void move_ssh_project(std::string_view, const std::optional<std::string>&,
                        const std::vector<persistence::Repo>&) override {}
  bool host_exists(std::string_view) override { return false; }
  void forget_ssh_project(std::string_view, const std::vector<persistence::Repo>&) override {}
};

TEST_F(FilesCommands, RevealRefusesAPathOnAnSshHost) {
  workspace_->remote_checkouts = std::make_shared<OneCheckout>();
  ipc::testing::expect_command_cases(
      harness_,
      {{"reveal on a saved checkout", "reveal_in_file_manager",
        R"({"worktreePath":"vesk-ssh://0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b","relativePath":""})",
        false,
        R"({"kind":"changeRefused","message":"This path is on the SSH host, not in the local file manager."})",
        ""}});
}

TEST_F(FilesCommands, UnknownAndSshWorktreesFailBeforeAnyFileWork) {
  const std::string inside = (repo_.root() / "src").string();
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"a folder inside a worktree", "read_file",
           "{\"worktreePath\":" + json::to_string(inside) + R"(,"relativePath":"main.cpp"})", false,
           R"({"kind":"worktreeNotFound","message":"worktree not found: )" + inside + "\"}", ""},
          {"ssh without remote hosts", "write_file",
           R"({"worktreePath":"vesk-ssh://0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b","relativePath":"a","content":""})",
           false,
           R"({"kind":"internal","message":"background task failed: SSH worktrees are unavailable."})",
           ""},
          {"reveal on an ssh id", "reveal_in_file_manager",
           R"({"worktreePath":"vesk-ssh://x","relativePath":""})", false, "", "internal"},
      });
  EXPECT_FALSE(std::filesystem::exists(repo_.root() / "a"));
}

}  // namespace
}  // namespace vesk::desktop::files
