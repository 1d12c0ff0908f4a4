#include "desktop/worktrees/worktree_target.hpp"

#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::worktrees {
namespace {

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// 8-4-4-4-12 lower-case hexadecimal digits: the only form a UUID is written in here.
bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return true;
}

}  // namespace

bool is_ssh_worktree_path(std::string_view path) {
  return path.starts_with(kSshWorktreePrefix);
}

std::optional<std::string> parse_ssh_worktree_id(std::string_view path) {
  if (!path.starts_with(kSshWorktreeScheme)) return std::nullopt;
  const std::string_view id = path.substr(kSshWorktreeScheme.size());
  if (!is_canonical_uuid(id)) return std::nullopt;
  return std::string(id);
}

WorktreeTarget resolve_remote_worktree(RemoteCheckoutRegistry* registry, std::string_view path,
                                       std::string_view no_registry_text) {
  if (!is_ssh_worktree_path(path)) return LocalWorktree{std::string(path)};
  const auto id = parse_ssh_worktree_id(path);
  if (!id) throw TargetError(std::string(kInvalidSshWorktreeId));
  if (registry == nullptr) throw TargetError(std::string(no_registry_text));
  return registry->find_checkout(*id);
}

WorktreeTarget resolve_worktree_target(workspace::WorkspaceService& service,
                                       std::string_view path) {
  WorktreeTarget target;
  try {
    target =
        resolve_remote_worktree(service.remote_checkouts.get(), path, kSshWorktreesUnavailable);
  } catch (const TargetError& e) {
    throw ipc::AppError::background_task(core::error_message(e));
  }
  if (auto* local = std::get_if<LocalWorktree>(&target)) find_known_worktree(service, local->path);
  return target;
}

std::string find_known_worktree(workspace::WorkspaceService& service, std::string_view path) {
  if (!service.known_worktrees.owner(path)) {
    workspace::list_unlisted_worktrees(service);
    if (!service.known_worktrees.owner(path)) {
      throw ipc::AppError::worktree_not_found(std::string(path));
    }
  }
  return std::string(path);
}

}  // namespace vesk::desktop::worktrees
