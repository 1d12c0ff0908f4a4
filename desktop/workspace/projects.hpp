// The sidebar's projects: registering an existing repository, creating a new project folder with
// an empty repository, listing, moving and removing projects, and a project's branches. Project
// ids are stored projects', mirrored projects' (found in a linked folder) or SSH projects', which
// come with remote hosts and are refused until then.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/git/worktree_ops.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::workspace {

inline constexpr size_t kMaxProjectNameChars = 100;

// The stored projects, then the mirrored ones.
std::vector<Repo> list_repos(WorkspaceService& service);

// Registers the repository holding `path` (its main worktree) in a folder, or answers the project
// listed for it already, unchanged. The caller holds the change lock.
Repo register_repo(WorkspaceService& service, const std::filesystem::path& path,
                   const std::optional<std::string>& folder_id);

// Makes `parent`/`name` (name trimmed and checked) with an empty repository in it; answers its
// path. When git fails the folder is removed again if it is still empty.
std::filesystem::path create_project_dir(const std::filesystem::path& parent,
                                         std::string_view name);

Repo add_repo(WorkspaceService& service, const std::filesystem::path& path,
              const std::optional<std::string>& folder_id);
Repo create_project(WorkspaceService& service, const std::filesystem::path& parent,
                    std::string_view name, const std::optional<std::string>& folder_id);
// Moves a project into a folder or to the top level; a mirrored project becomes a stored one.
void move_repo(WorkspaceService& service, const std::string& repo_id,
               const std::optional<std::string>& folder_id);
// Takes a project off the sidebar; nothing on disk changes. A mirrored project is hidden from its
// linked folder.
void remove_repo(WorkspaceService& service, const std::string& repo_id);
core::git::RepoRefs repo_refs(WorkspaceService& service, const std::string& repo_id);

}  // namespace vesk::desktop::workspace
