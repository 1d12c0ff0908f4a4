// The prompt-file commands through the dispatcher, in a temporary program home, on a real
// registered worktree.
#include "desktop/agents/prompt_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

namespace json = core::json;
namespace stdfs = std::filesystem;

ipc::CommandTable prompt_table() {
  ipc::CommandTable table;
  register_prompt_commands(table);
  return table;
}

class PromptCommands : public ::testing::Test {
 protected:
  PromptCommands() {
    if (const char* old = std::getenv("VESK_HOME")) old_home_ = old;
    ::setenv("VESK_HOME", home_.c_str(), 1);
    workspace_->known_worktrees.replace("r1", {repo_.root()});
  }
  ~PromptCommands() override {
    if (old_home_) {
      ::setenv("VESK_HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("VESK_HOME");
    }
  }

  std::string prepare_args(const std::string& worktree, const std::string& prompt) const {
    return "{\"worktreePath\":" + json::to_string(worktree) +
           ",\"prompt\":" + json::to_string(prompt) + "}";
  }
  static std::string write_args(const std::string& prompt) {
    return "{\"prompt\":" + json::to_string(prompt) + "}";
  }
  // The file a successful call answered, with its content.
  std::string written(std::string_view command, const std::string& args) {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_TRUE(reply.ok) << json::to_string(reply.value);
    if (!reply.ok || !reply.value.is_string()) return "";
    const stdfs::path path = reply.value.as_string();
    EXPECT_EQ(path.parent_path(), prompts_);
    return vesk::testing::read_file(path);
  }

  vesk::testing::TempDir temp_;
  stdfs::path home_ = temp_ / "home";
  stdfs::path prompts_ = home_ / "prompts";
  std::optional<std::string> old_home_;
  vesk::testing::GitRepo repo_;
  ipc::testing::CommandHarness harness_{prompt_table()};
  std::shared_ptr<workspace::WorkspaceService> workspace_ =
      harness_.manage(std::make_shared<workspace::WorkspaceService>(nullptr, nullptr));
};

TEST_F(PromptCommands, WriteTheFileOrRefuse) {
  const std::string largest(500'000, 'p');
  const std::string worktree = repo_.root().string();
  EXPECT_EQ(written("write_agent_prompt", write_args(largest)), largest);
  EXPECT_EQ(written("prepare_agent_prompt", prepare_args(worktree, "Fix it")), "Fix it");
  EXPECT_EQ(written("prepare_agent_prompt", prepare_args(worktree + "/", "trailing slash")),
            "trailing slash");

  const std::string uuid = "0b6f8a1e-3c2d-4e5f-8a9b-0c1d2e3f4a5b";
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"500,001 bytes", "write_agent_prompt", write_args(largest + "p"), false,
           R"({"kind":"fileSystem","message":"the prompt is too long"})", ""},
          {"500,001 bytes for a worktree", "prepare_agent_prompt",
           prepare_args(worktree, largest + "p"), false,
           R"({"kind":"fileSystem","message":"the prompt is too long"})", ""},
          {"no prompt", "write_agent_prompt", "{}", false, "", ""},
          {"not a registered worktree", "prepare_agent_prompt",
           prepare_args(temp_.path().string(), "x"), false,
           R"({"kind":"worktreeNotFound","message":"worktree not found: )" +
               temp_.path().string() + "\"}",
           ""},
          {"SSH worktree", "prepare_agent_prompt", prepare_args("vesk-ssh://" + uuid, "x"), false,
           R"({"kind":"internal","message":"background task failed: SSH worktrees are unavailable."})",
           ""},
          {"malformed SSH worktree", "prepare_agent_prompt", prepare_args("vesk-ssh:x", "x"), false,
           R"({"kind":"internal","message":"background task failed: The SSH worktree identifier is invalid"})",
           ""},
      });
}

TEST_F(PromptCommands, FolderRules) {
  // An opened-up prompt folder is made private again.
  stdfs::create_directories(prompts_);
  ASSERT_EQ(::chmod(prompts_.c_str(), 0755), 0);
  EXPECT_EQ(written("write_agent_prompt", write_args("a")), "a");
  struct stat info {};
  ASSERT_EQ(::stat(prompts_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A link planted in the folder's place is refused, not followed.
  const stdfs::path elsewhere = temp_ / "elsewhere";
  stdfs::create_directories(elsewhere);
  stdfs::remove_all(prompts_);
  stdfs::create_symlink(elsewhere, prompts_);
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"planted link", "prepare_agent_prompt", prepare_args(repo_.root().string(), "x"), false,
           R"({"kind":"fileSystem","message":"could not write the prompt file: it is not a folder of this user"})",
           ""},
      });
  EXPECT_TRUE(stdfs::is_empty(elsewhere));
}

// A host's refusal of the prompt keeps its kind only when it refused a change; any other failure
// of the call, answered by the host or not, is internal, with the call's text.
TEST(PromptCallError, KeepsOnlyARefusedChange) {
  using remote::ServerConnectionError;
  const struct {
    ServerConnectionError error;
    ipc::IpcErrorKind kind;
  } cases[] = {
      {ServerConnectionError::remote({rpc::RpcFailureKind::ChangeRefused, "refused"}),
       ipc::IpcErrorKind::ChangeRefused},
      {ServerConnectionError::remote({rpc::RpcFailureKind::FileSystem, "disk full"}),
       ipc::IpcErrorKind::Internal},
      {ServerConnectionError::remote({rpc::RpcFailureKind::Git, "git"}),
       ipc::IpcErrorKind::Internal},
      {ServerConnectionError::timed_out(), ipc::IpcErrorKind::Internal},
  };
  for (const auto& c : cases) {
    const ipc::AppError error = prompt_call_error(c.error);
    EXPECT_EQ(error.kind(), c.kind) << c.error.message();
    EXPECT_EQ(error.message(), c.error.message());
  }
}

}  // namespace
}  // namespace vesk::desktop::agents
