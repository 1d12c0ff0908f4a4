// Where a worktree named by the front end lives: a git worktree on this machine, or a checkout on
// an SSH host reached through vesk-server. Every command that works inside one worktree takes
// its worktree path, resolves it here once, and runs its operation on the target
// (worktree_routing.hpp).
//
// A path is an SSH worktree path exactly when it begins with the bytes "vesk-ssh:"; it is well
// formed only as "vesk-ssh://" followed by a UUID in canonical form (lower-case, hyphenated, 36
// characters). Any other path is local and names its folder exactly as git lists it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error/whole_text.hpp"
#include "desktop/persistence/project_records.hpp"
#include "desktop/workspace/workspace_errors.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_info.hpp"
#include "rpc/remote_checkout.hpp"

namespace vesk::desktop::remote {
// The per-host side of the link to a host's vesk-server, shared by every user of that host.
class HostServerEntry;
}  // namespace vesk::desktop::remote

namespace vesk::desktop::worktrees {

inline constexpr std::string_view kSshWorktreePrefix = "vesk-ssh:";
inline constexpr std::string_view kSshWorktreeScheme = "vesk-ssh://";  // + a checkout id
using workspace::is_ssh_project_id;
using workspace::kInvalidSshWorktreeId;
using workspace::kSshProjectPrefix;
using workspace::kSshWorktreesUnavailable;

struct LocalWorktree {
  std::string path;  // unchanged from the caller
};

struct RemoteWorktree {
  rpc::RemoteCheckout checkout;
  std::string host_id;
  std::shared_ptr<remote::HostServerEntry> server;  // connects on the first operation sent
};

struct WorktreeTarget : std::variant<LocalWorktree, RemoteWorktree> {
  using variant::variant;
};

// A resolution that failed, with its plain sentence. Commands answer it as the app error
// "background task failed: {}"; other callers report the text their own way.
class TargetError : public std::runtime_error, public core::WholeTextError {
 public:
  // Whole: a failure it passes on may quote a host's answer, NULs and all.
  explicit TargetError(const std::string& text) : std::runtime_error(text), WholeTextError(text) {}
};

// The saved checkouts as sidebar projects.
struct SshProjects {
  // One per host and repository whose checkouts are not shown under a local repository, in the
  // order of their first checkout.
  std::vector<persistence::Repo> projects;
  // The worktree entries by project id: an SSH project's own, and those of checkouts shown under
  // a local repository.
  std::map<std::string, std::vector<WorktreeInfo>> worktrees;
};

// The registered remote checkouts and their hosts' connections. The program has none until
// remote hosts can be registered; every resolution then goes without it.
class RemoteCheckoutRegistry {
 public:
  virtual ~RemoteCheckoutRegistry() = default;
  // The checkout of a well-formed SSH worktree id (its UUID part); throws TargetError.
  virtual RemoteWorktree find_checkout(std::string_view checkout_id) = 0;
  // The checkouts of saved hosts as projects, beside the local repositories `local`: a checkout
  // linked to one of them is its worktree, the others make one SSH project per host and
  // repository. Throws TargetError.
  virtual SshProjects list_ssh_projects(const std::vector<persistence::Repo>& local) = 0;
  // Saves `made`, a new checkout the host answered for beside the saved checkout `parent_id`, in
  // the parent's folder and local project: its worktree entry. Throws TargetError.
  virtual WorktreeInfo register_child_checkout(std::string_view parent_id,
                                               const rpc::RemoteCheckout& made) = 0;
  // Refuses with "Close the SSH terminals before forgetting this checkout." while a terminal is
  // being opened on the checkout or one of its terminals is running, restorable or recorded as
  // open. Throws TargetError.
  virtual void check_no_ssh_terminals(std::string_view checkout_id) = 0;
  // Forgets the saved checkout after that check; false when none has the id. Throws TargetError.
  virtual bool forget_remote_checkout(std::string_view checkout_id) = 0;
  // Puts every checkout of the SSH project `project_id` (none shown under one of the local
  // repositories `local`) into the sidebar folder `folder` (none: the top level). Throws
  // TargetError.
  virtual void move_ssh_project(std::string_view project_id,
                                const std::optional<std::string>& folder,
                                const std::vector<persistence::Repo>& local) = 0;
  // Whether a saved host has the id. Throws TargetError.
  virtual bool host_exists(std::string_view host_id) = 0;
  // Forgets every checkout of the SSH project, none when a terminal still uses one of them.
  // Throws TargetError.
  virtual void forget_ssh_project(std::string_view project_id,
                                  const std::vector<persistence::Repo>& local) = 0;
};

bool is_ssh_worktree_path(std::string_view path);

// The checkout id of a well-formed SSH worktree path; none for anything else.
std::optional<std::string> parse_ssh_worktree_id(std::string_view path);

// The target of `path` without the known-worktree check: Local for a non-SSH path; for an SSH
// path the registry's checkout, or, without a registry, TargetError(`no_registry_text`). A
// malformed SSH path throws TargetError("The SSH worktree identifier is invalid").
WorktreeTarget resolve_remote_worktree(RemoteCheckoutRegistry* registry, std::string_view path,
                                       std::string_view no_registry_text);

// The target of a command's worktree path among the service's remote checkouts and known
// worktrees: a resolution failure is the app error "background task failed: {}" (kind internal);
// a local path must be a known worktree, else "worktree not found: {}" (kind worktreeNotFound).
WorktreeTarget resolve_worktree_target(workspace::WorkspaceService& service, std::string_view path);

// `path` when it is a known worktree, else the app error "worktree not found: {}". A path not
// known yet is looked for again once the projects not listed since the start are listed.
std::string find_known_worktree(workspace::WorkspaceService& service, std::string_view path);

}  // namespace vesk::desktop::worktrees
