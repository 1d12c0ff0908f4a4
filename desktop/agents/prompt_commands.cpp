#include "desktop/agents/prompt_commands.hpp"

#include <string>
#include <utility>
#include <variant>

#include "core/agents/prompt_file.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::agents {
namespace {

// A new prompt file on this computer, its path as text.
std::string write_local_prompt(const std::string& prompt) {
  return core::fs::to_lossy_utf8(core::agents::write_prompt_file(prompt).native());
}

}  // namespace

ipc::AppError prompt_call_error(const remote::ServerConnectionError& error) {
  const bool refused =
      error.failure() && error.failure()->kind == rpc::RpcFailureKind::ChangeRefused;
  return ipc::AppError(refused ? ipc::IpcErrorKind::ChangeRefused : ipc::IpcErrorKind::Internal,
                       error.message());
}

void register_prompt_commands(ipc::CommandTable& table) {
  table.add("write_agent_prompt", {"prompt"},
            " Writes the prompt to a new private file and answers its path.",
            [](const std::string& prompt) { return write_local_prompt(prompt); });
  table.add("prepare_agent_prompt", {"workspace", "worktree_path", "prompt"},
            " Writes the prompt to a new private file that an agent started in the worktree can "
            "read, and answers its path.",
            [](ipc::State<workspace::WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& prompt) {
              const worktrees::WorktreeTarget target =
                  worktrees::resolve_worktree_target(*workspace, worktree_path);
              const auto* remote = std::get_if<worktrees::RemoteWorktree>(&target);
              if (remote == nullptr) return write_local_prompt(prompt);
              // An agent on a host reads the file there.
              try {
                const core::json::Value answer =
                    remote::call_server_value(*remote->server, rpc::request::PreparePrompt{prompt});
                auto read = remote::read_prompt_answer(answer);
                if (!read) {
                  throw ipc::AppError(ipc::IpcErrorKind::Internal,
                                      std::string(remote::kNoPromptPath));
                }
                return std::move(read->path);
              } catch (const remote::ServerConnectionError& error) {
                throw prompt_call_error(error);
              }
            });
}

}  // namespace vesk::desktop::agents
