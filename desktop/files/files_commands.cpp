#include "desktop/files/files_commands.hpp"

#include <system_error>

#include "core/files/files_error.hpp"
#include "core/files/worktree_path.hpp"
#include "desktop/links/system_opener.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_routing.hpp"

namespace vesk::desktop::files {
namespace {

namespace fs = std::filesystem;
namespace op = rpc::operation;
using ipc::State;
using workspace::WorkspaceService;
using worktrees::run_worktree_operation;

// Opens the folder of `relative_path` (the path itself when it is a folder, else the folder
// holding it) with the system's folder handler. Local worktrees only.
void reveal_in_file_manager(WorkspaceService& service, const std::string& worktree_path,
                            const std::string& relative_path) {
  const worktrees::WorktreeTarget target =
      worktrees::resolve_worktree_target(service, worktree_path);
  const auto* local = std::get_if<worktrees::LocalWorktree>(&target);
  if (local == nullptr) {
    throw ipc::AppError::change_refused(
        "This path is on the SSH host, not in the local file manager.");
  }
  const fs::path resolved = core::files::resolve_worktree_path(local->path, relative_path);
  std::error_code error;
  fs::path folder = resolved;
  if (!fs::is_directory(resolved, error)) {
    folder = resolved.has_parent_path() ? resolved.parent_path() : fs::path(local->path);
  }
  try {
    links::open_with_system(folder.string());
  } catch (const std::system_error& e) {
    throw core::files::FilesError::file_system(folder.string(), e.code().message());
  }
}

}  // namespace

void register_files_commands(ipc::CommandTable& table) {
  table.add("list_directory", {"workspace", "worktree_path", "relative_path"},
            " The entries of one folder of the worktree.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path) {
              return run_worktree_operation(*workspace, worktree_path,
                                            op::Directory{relative_path});
            });
  table.add(
      "search_worktree_files",
      {"workspace", "worktree_path", "directory", "query", "include_ignored", "include_hidden"},
      " Files of the worktree whose path matches the query.",
      [](State<WorkspaceService> workspace, const std::string& worktree_path,
         const std::string& directory, const std::string& query, bool include_ignored,
         bool include_hidden) {
        return run_worktree_operation(
            *workspace, worktree_path,
            op::Search{directory, query, include_ignored, include_hidden});
      });
  table.add("create_worktree_path", {"workspace", "worktree_path", "directory", "name", "folder"},
            " Creates an empty file or folder; answers its path relative to the worktree.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& directory, const std::string& name, bool folder) {
              return run_worktree_operation(*workspace, worktree_path,
                                            op::Create{directory, name, folder});
            });
  table.add(
      "rename_worktree_file", {"workspace", "worktree_path", "relative_path", "name"},
      " Renames a file in place; folders and links are refused. Answers its new relative path.",
      [](State<WorkspaceService> workspace, const std::string& worktree_path,
         const std::string& relative_path, const std::string& name) {
        return run_worktree_operation(*workspace, worktree_path, op::Rename{relative_path, name});
      });
  table.add("delete_worktree_file", {"workspace", "worktree_path", "relative_path"},
            " Deletes a file, or a link itself (never what it points to); folders are refused.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path) {
              run_worktree_operation(*workspace, worktree_path, op::Delete{relative_path});
            });
  table.add("read_file", {"workspace", "worktree_path", "relative_path"},
            " The text of a file with its content hash.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path) {
              return run_worktree_operation(*workspace, worktree_path, op::Read{relative_path});
            });
  table.add("read_file_image", {"workspace", "worktree_path", "relative_path"},
            " An image file of the worktree, for showing it.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path) {
              return run_worktree_operation(*workspace, worktree_path, op::Image{relative_path});
            });
  table.add("write_file",
            {"workspace", "worktree_path", "relative_path", "content", "expected_hash"},
            " Writes a file's text; with `expectedHash`, only over the content that hash names.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path, const std::string& content,
               const std::optional<std::string>& expected_hash) {
              return run_worktree_operation(*workspace, worktree_path,
                                            op::Write{relative_path, content, expected_hash});
            });
  table.add("reveal_in_file_manager", {"workspace", "worktree_path", "relative_path"},
            " Opens the folder of a path in the system's file manager.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path) {
              reveal_in_file_manager(*workspace, worktree_path, relative_path);
            });
}

}  // namespace vesk::desktop::files
