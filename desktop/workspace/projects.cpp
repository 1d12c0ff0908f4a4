#include "desktop/workspace/projects.hpp"

#include <system_error>

#include "core/files/text.hpp"
#include "core/git/run_git.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/log/log.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/sidebar_icons.hpp"
#include "desktop/workspace/workspace_errors.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::workspace {
namespace fs = std::filesystem;
namespace git = core::git;

namespace {

// The last component of a path's text; the whole text when it has none.
std::string last_component_text(const std::string& text) {
  const std::string name = persistence::path_text(fs::path(text).filename());
  return name.empty() ? text : name;
}

// The new-project name rule; answers the trimmed name or throws invalidName.
std::string check_project_name(std::string_view name) {
  const std::string trimmed(core::text::trim(name));
  if (trimmed.empty()) throw AppError::invalid_name("the project name is empty");
  if (trimmed.back() == '.') throw AppError::invalid_name(trimmed + " is not a valid folder name");
  if (core::files::scalar_count(trimmed) > kMaxProjectNameChars) {
    throw AppError::invalid_name("the project name is longer than " +
                                 std::to_string(kMaxProjectNameChars) + " characters");
  }
  size_t pos = 0;
  while (pos < trimmed.size()) {
    const auto c = core::text::next_code_point(trimmed, pos);
    if (!c) continue;
    if (core::text::is_hidden_name_character(*c) ||
        std::u32string_view(U"/\\:*?\"<>|").find(*c) != std::u32string_view::npos) {
      throw AppError::invalid_name(
          "the project name cannot contain / \\ : * ? \" < > | or control characters");
    }
  }
  return trimmed;
}

// Whether two optional folder ids differ.
bool other_folder(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a != b;
}

}  // namespace

std::vector<Repo> list_repos(WorkspaceService& service) {
  std::vector<Repo> repos = load_repos(service);
  if (!service.remote_checkouts) return repos;
  // The saved checkouts on hosts follow; without them the local projects are listed alone.
  try {
    worktrees::SshProjects ssh = service.remote_checkouts->list_ssh_projects(repos);
    repos.insert(repos.end(), std::make_move_iterator(ssh.projects.begin()),
                 std::make_move_iterator(ssh.projects.end()));
  } catch (const worktrees::TargetError& error) {
    log::warn("vesk_ide_lib::workspace::workspace_commands",
              std::string("Could not list SSH projects: ") + core::error_message(error));
  }
  return repos;
}

Repo register_repo(WorkspaceService& service, const fs::path& path,
                   const std::optional<std::string>& folder_id) {
  std::error_code error;
  // A NUL would cut the path the system and git are given.
  if (core::files::has_nul(path.native()) || !fs::is_directory(path, error)) {
    throw AppError::not_a_git_repo(path);
  }
  std::vector<git::WorktreeEntry> worktrees;
  try {
    worktrees = git::git_worktree_list(path);
  } catch (const git::GitError& e) {
    if (e.kind() == git::GitErrorKind::Failed &&
        e.stderr_text().find("not a git repository") != std::string::npos) {
      throw AppError::not_a_git_repo(path);
    }
    throw;
  }
  if (worktrees.empty()) throw AppError::not_a_git_repo(path);
  const git::WorktreeEntry& main = worktrees.front();
  if (main.bare) throw AppError::bare_repo();

  const std::string wanted = normalize_repo_path(main.path);
  for (Repo& listed : load_repos(service)) {
    if (normalize_repo_path(listed.path) == wanted) return std::move(listed);
  }
  const std::string text = persistence::path_text(fs::path(main.path));
  Repo repo{.id = new_random_id(),
            .name = last_component_text(text),
            .path = text,
            .folder_id = folder_id};
  return persistence::upsert_repo_by_path(*service.db, repo);
}

fs::path create_project_dir(const fs::path& parent, std::string_view name) {
  const std::string trimmed = check_project_name(name);
  // A relative folder would be taken from wherever the program happened to start.
  if (!parent.is_absolute()) throw AppError::location_not_absolute(parent);
  if (core::files::has_nul(parent.native())) throw AppError::location_not_found(parent);
  std::error_code error;
  const fs::file_status status = fs::status(parent, error);
  if (error || !fs::exists(status)) throw AppError::location_not_found(parent);
  if (!fs::is_directory(status)) throw AppError::location_not_a_folder(parent);

  const fs::path folder = parent / trimmed;
  if (!fs::create_directory(folder, error)) {
    if (!error) throw AppError::already_exists(folder.string());
    if (error == std::errc::file_exists) throw AppError::already_exists(folder.string());
    throw AppError::folder_not_created(folder, error);
  }
  try {
    git::run_git(git::GitCommand(folder).add({"init", "--quiet"}));
  } catch (const git::GitError&) {
    std::error_code ignored;
    if (fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
    throw;
  }
  return folder;
}

Repo add_repo(WorkspaceService& service, const fs::path& path,
              const std::optional<std::string>& folder_id) {
  std::lock_guard change(service.change_lock);
  check_repo_folder(service, folder_id);
  return register_repo(service, path, folder_id);
}

Repo create_project(WorkspaceService& service, const fs::path& parent, std::string_view name,
                    const std::optional<std::string>& folder_id) {
  std::lock_guard change(service.change_lock);
  check_repo_folder(service, folder_id);
  const fs::path folder = create_project_dir(parent, name);
  Repo repo = register_repo(service, fs::path(persistence::path_text(folder)), folder_id);
  if (repo.linked_root_id && other_folder(repo.folder_id, folder_id)) {
    persistence::detach_linked_repo(*service.db, repo, *repo.linked_root_id, folder_id);
    repo.folder_id = folder_id;
    repo.linked_root_id.reset();
  }
  return repo;
}

void move_repo(WorkspaceService& service, const std::string& repo_id,
               const std::optional<std::string>& folder_id) {
  if (is_ssh_project_id(repo_id)) {
    check_repo_folder(service, folder_id);
    if (!service.remote_checkouts) throw ssh_project_refusal(repo_id);
    try {
      service.remote_checkouts->move_ssh_project(repo_id, folder_id, load_repos(service));
    } catch (const worktrees::TargetError& error) {
      throw AppError::background_task(core::error_message(error));
    }
    return;
  }
  std::lock_guard change(service.change_lock);
  const Repo repo = find_repo_by_id(service, repo_id);
  check_repo_folder(service, folder_id);
  if (!repo.linked_root_id) {
    if (!persistence::set_repo_folder(*service.db, repo_id, folder_id)) {
      throw AppError::repo_not_found(repo_id);
    }
    return;
  }
  persistence::detach_linked_repo(*service.db, repo, *repo.linked_root_id, folder_id);
}

void remove_repo(WorkspaceService& service, const std::string& repo_id) {
  if (is_ssh_project_id(repo_id)) {
    if (!service.remote_checkouts) throw ssh_project_refusal(repo_id);
    try {
      service.remote_checkouts->forget_ssh_project(repo_id, load_repos(service));
    } catch (const worktrees::TargetError& error) {
      throw AppError::background_task(core::error_message(error));
    }
    remove_unused_sidebar_icon(service, SidebarIconKind::Project, repo_id);
    return;
  }
  const Repo repo = find_repo_by_id(service, repo_id);
  if (repo.linked_root_id) {
    persistence::add_linked_exclusion(*service.db, *repo.linked_root_id, repo.path);
  } else {
    persistence::delete_repo(*service.db, repo.id);
  }
  std::vector<git::WorktreeEntry> worktrees;
  try {
    worktrees = git::git_worktree_list(repo.path);
  } catch (const git::GitError&) {
    // A project whose folder is gone has no worktrees left to forget.
  }
  for (const git::WorktreeEntry& worktree : worktrees) {
    persistence::delete_worktree_meta(*service.db, persistence::path_text(worktree.path));
  }
  service.known_worktrees.forget(repo.id);
  remove_unused_sidebar_icon(service, SidebarIconKind::Project, repo_id);
}

git::RepoRefs repo_refs(WorkspaceService& service, const std::string& repo_id) {
  if (is_ssh_project_id(repo_id)) {
    if (!service.remote_checkouts) throw ssh_project_refusal(repo_id);
    worktrees::SshProjects ssh;
    try {
      ssh = service.remote_checkouts->list_ssh_projects(load_repos(service));
    } catch (const worktrees::TargetError& error) {
      throw AppError::background_task(core::error_message(error));
    }
    // A new worktree on a host starts from its main checkout's branch, and only from it.
    const auto listed = ssh.worktrees.find(repo_id);
    if (listed == ssh.worktrees.end() || listed->second.empty() || !listed->second.front().branch) {
      throw AppError::change_refused("Open a named remote branch first.");
    }
    const std::string& branch = *listed->second.front().branch;
    return git::RepoRefs{.default_base = branch, .refs = {branch}};
  }
  const Repo repo = find_repo_by_id(service, repo_id);
  return git::read_repo_refs(repo.path);
}

}  // namespace vesk::desktop::workspace
