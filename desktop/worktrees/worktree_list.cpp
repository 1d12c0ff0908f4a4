#include "desktop/worktrees/worktree_list.hpp"

#include <cctype>
#include <system_error>

#include "core/fs/lossy_utf8.hpp"
#include "core/git/run_git.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/log/log.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/remote/project_ids.hpp"
#include "desktop/worktrees/same_worktree_path.hpp"
#include "desktop/worktrees/storage_failure.hpp"
#include "desktop/worktrees/worktree_routing.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::worktrees {
namespace {

namespace fs = std::filesystem;
namespace git = core::git;
using ipc::AppError;

// The last component as text, or the whole path when it has none.
std::string last_component(const fs::path& path) {
  fs::path trimmed = path;
  if (!trimmed.has_filename() && trimmed.has_parent_path() && trimmed != trimmed.root_path()) {
    trimmed = trimmed.parent_path();
  }
  const std::string name = trimmed.filename().string();
  return core::fs::to_lossy_utf8(name.empty() ? path.string() : name);
}

void refuse_ssh_project(const std::string& repo_id) {
  if (is_ssh_project_id(repo_id)) {
    throw AppError::background_task(std::string(kSshWorktreesUnavailable));
  }
}

// Both paths name one folder: resolved when both resolve, else compared as paths.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code a_error;
  std::error_code b_error;
  const fs::path a_real = fs::canonical(a, a_error);
  const fs::path b_real = fs::canonical(b, b_error);
  if (!a_error && !b_error) return a_real == b_real;
  return same_worktree_path(a.string(), b.string());
}

std::map<std::string, std::string> read_base_refs(workspace::WorkspaceService& service,
                                                  std::string_view context = "") {
  return with_storage_error(context, [&] { return persistence::list_worktree_meta(*service.db); });
}

// Where new worktrees of the repository go: the setting's folder joined with the repository's
// name, else "<name>-worktrees" beside the repository.
fs::path worktree_base_folder(workspace::WorkspaceService& service, const fs::path& repo) {
  const std::string name = last_component(repo);
  if (auto folder =
          service.worktree_folder_source ? service.worktree_folder_source() : std::nullopt) {
    return fs::absolute(*folder) / name;
  }
  const fs::path parent = repo.has_parent_path() ? repo.parent_path() : repo;
  return parent / (name + "-worktrees");
}

std::string check_branch_name(const fs::path& repo, std::string_view raw_name) {
  const std::string name(core::text::trim(raw_name));
  if (name.empty()) throw AppError::invalid_name("the name is empty");
  if (name.size() > kWorktreeNameLimit) {
    throw AppError::invalid_name("the name is longer than " + std::to_string(kWorktreeNameLimit) +
                                 " characters");
  }
  if (name.front() == '-' || name.find("@{") != std::string::npos ||
      !git::git_check_branch_name(repo, name)) {
    throw AppError::invalid_name(name + " is not a valid branch name");
  }
  return name;
}

std::string choose_base_ref(const fs::path& repo, const std::optional<std::string>& given) {
  const std::string base(given ? core::text::trim(*given) : std::string_view());
  if (base.empty()) return git::read_repo_refs(repo).default_base;
  if (base.front() == '-') {
    throw AppError::invalid_name(base + " is not a valid ref");
  }
  return base;
}

}  // namespace

WorktreeInfo worktree_info_from_git(const git::WorktreeEntry& entry, bool is_main,
                                    const std::map<std::string, std::string>& base_refs) {
  WorktreeInfo info;
  info.path = core::fs::to_lossy_utf8(entry.path);
  info.name = last_component(entry.path);
  info.branch = entry.branch;
  info.head = entry.head;
  if (auto found = base_refs.find(info.path); found != base_refs.end()) {
    info.base_ref = found->second;
  }
  info.is_main = is_main;
  info.locked = entry.locked;
  info.prunable = entry.prunable;
  return info;
}

std::string worktree_folder_name(std::string_view branch) {
  std::string name;
  for (size_t i = 0; i < branch.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(branch[i]);
    if (c >= 0x80) {
      // One character of several bytes: one "-" for its lead byte, nothing for the rest.
      if ((c & 0xC0) != 0x80) name += '-';
    } else if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      name += static_cast<char>(c);
    } else {
      name += '-';
    }
  }
  const size_t start = name.find_first_not_of(".-");
  if (start == std::string::npos) return {};
  return name.substr(start, name.find_last_not_of(".-") - start + 1);
}

std::vector<WorktreeInfo> list_worktrees(workspace::WorkspaceService& service,
                                         const std::string& repo_id) {
  const bool ssh_project = is_ssh_project_id(repo_id);
  std::vector<WorktreeInfo> infos;
  if (!ssh_project) infos = list_project_worktrees(service, repo_id);
  if (!service.remote_checkouts) {
    refuse_ssh_project(repo_id);
    return infos;
  }
  const std::vector<persistence::Repo> repos = workspace::load_repos(service);
  SshProjects ssh;
  try {
    ssh = service.remote_checkouts->list_ssh_projects(repos);
  } catch (const TargetError& error) {
    if (ssh_project) throw AppError::background_task(core::error_message(error));
    log::warn("vesk_ide_lib::workspace::workspace_commands",
              std::string("Could not list SSH worktrees: ") + core::error_message(error));
    return infos;
  }
  // Checkouts on hosts shown under this project, after its own worktrees.
  if (auto found = ssh.worktrees.find(repo_id); found != ssh.worktrees.end()) {
    infos.insert(infos.end(), found->second.begin(), found->second.end());
  }
  return infos;
}

std::vector<WorktreeInfo> list_project_worktrees(workspace::WorkspaceService& service,
                                                 const std::string& repo_id) {
  refuse_ssh_project(repo_id);
  const persistence::Repo repo = workspace::find_repo_by_id(service, repo_id);
  const std::vector<git::WorktreeEntry> entries = git::git_worktree_list(repo.path);
  const auto base_refs = read_base_refs(service);
  std::vector<fs::path> folders;
  for (const auto& entry : entries) folders.emplace_back(entry.path);
  service.known_worktrees.replace(repo_id, folders);

  std::vector<WorktreeInfo> infos;
  for (size_t i = 0; i < entries.size(); ++i) {
    infos.push_back(worktree_info_from_git(entries[i], i == 0, base_refs));
  }
  return infos;
}

WorktreeInfo create_project_worktree(workspace::WorkspaceService& service,
                                     const std::string& repo_id, std::string_view raw_name,
                                     const std::optional<std::string>& raw_base_ref) {
  refuse_ssh_project(repo_id);
  const persistence::Repo repo = workspace::find_repo_by_id(service, repo_id);
  const fs::path repo_folder = fs::absolute(repo.path);
  const std::string branch = check_branch_name(repo_folder, raw_name);

  const std::string folder_name = worktree_folder_name(branch);
  if (folder_name.empty()) {
    throw AppError::invalid_name(branch + " cannot be used as a directory name");
  }
  const fs::path folder = worktree_base_folder(service, repo_folder) / folder_name;
  std::error_code error;
  if (fs::status(folder, error).type() != fs::file_type::not_found && !error) {
    throw AppError::already_exists(folder.string());
  }

  const std::string base_ref = choose_base_ref(repo_folder, raw_base_ref);
  git::git_fetch_remote_quietly(repo_folder, base_ref);
  try {
    git::git_worktree_add(repo_folder, branch, folder, base_ref);
  } catch (const git::GitError& e) {
    if (e.kind() == git::GitErrorKind::Failed &&
        e.stderr_text().find("already exists") != std::string::npos) {
      throw AppError::already_exists("branch " + branch);
    }
    throw;
  }

  // From here on the worktree exists: failures say so.
  const std::vector<git::WorktreeEntry> entries = git::git_worktree_list(repo_folder);
  const git::WorktreeEntry* made = nullptr;
  for (const auto& entry : entries) {
    if (same_folder(entry.path, folder)) made = &entry;
  }
  if (made == nullptr) throw AppError::worktree_not_found(folder.string());
  service.known_worktrees.add(repo_id, made->path);
  constexpr std::string_view kCreatedBut = "the worktree was created, but ";
  with_storage_error(kCreatedBut, [&] {
    persistence::upsert_worktree_meta(*service.db, core::fs::to_lossy_utf8(made->path), base_ref);
  });
  return worktree_info_from_git(*made, false, read_base_refs(service, kCreatedBut));
}

WorktreeInfo create_worktree(workspace::WorkspaceService& service, const std::string& repo_id,
                             std::string_view raw_name,
                             const std::optional<std::string>& base_ref) {
  // git's arguments end at a NUL, a name or ref carries no other control character either, and a
  // bidirectional control would make the branch read otherwise than it is. White space around
  // them, a tab or a line feed too, is trimmed away before they are used.
  const std::string name(core::text::trim(raw_name));
  if (core::text::has_hidden_name_character(name)) {
    throw AppError::invalid_name(std::string(ipc::kNameControlCharacters));
  }
  if (base_ref && core::text::has_hidden_name_character(core::text::trim(*base_ref))) {
    throw AppError::invalid_name("the base ref cannot contain control characters");
  }
  // On a host the base ref must be the main checkout's branch exactly, as given.
  if (!is_ssh_project_id(repo_id)) {
    return create_project_worktree(service, repo_id, name, base_ref);
  }
  RemoteCheckoutRegistry* registry = service.remote_checkouts.get();
  if (registry == nullptr) throw AppError::background_task(std::string(kSshWorktreesUnavailable));
  SshProjects ssh;
  try {
    ssh = registry->list_ssh_projects(workspace::load_repos(service));
  } catch (const TargetError& error) {
    throw AppError::background_task(core::error_message(error));
  }
  const auto listed = ssh.worktrees.find(repo_id);
  if (listed == ssh.worktrees.end() || listed->second.empty()) {
    throw AppError::repo_not_found(repo_id);
  }
  // The project's main checkout: the new worktree is made beside it, from its branch.
  const WorktreeInfo& main = listed->second.front();
  WorktreeTarget target;
  try {
    target = resolve_remote_worktree(registry, main.path, kSshWorktreesUnavailable);
  } catch (const TargetError& error) {
    throw AppError::background_task(core::error_message(error));
  }
  const auto* remote = std::get_if<RemoteWorktree>(&target);
  if (remote == nullptr) throw AppError::worktree_not_found(main.path);
  if (base_ref && (!main.branch || *base_ref != *main.branch)) {
    throw AppError::change_refused(
        "Choose the current branch of this remote project as the starting point.");
  }
  const std::string& main_path = remote->checkout.path;
  const size_t slash = main_path.rfind('/');
  if (slash == std::string::npos) {
    throw AppError::change_refused("This SSH project has no usable parent folder.");
  }
  const core::json::Value answer = call_worktree_operation(
      *remote,
      rpc::operation::CreateWorktree{
          remote::remote_worktree_folder(main_path.substr(0, slash), repo_id, name), name});
  rpc::RemoteCheckout made;
  try {
    made = rpc::read_result<rpc::operation::CreateWorktree>(answer);
  } catch (const core::json::Error& error) {
    throw_undecodable_answer(error);
  }
  try {
    return registry->register_child_checkout(*parse_ssh_worktree_id(main.path), made);
  } catch (const TargetError& error) {
    throw AppError::background_task(core::error_message(error));
  }
}

}  // namespace vesk::desktop::worktrees
