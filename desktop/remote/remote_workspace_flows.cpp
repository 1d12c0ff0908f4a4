#include "desktop/remote/remote_workspace_flows.hpp"

#include <algorithm>
#include <vector>

#include "core/error/whole_text.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/remote/host_registry_checkouts.hpp"
#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/project_ids.hpp"
#include "desktop/remote/project_origin.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/remote/server_connection_error.hpp"
#include "desktop/remote/ssh_failure.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::remote {
namespace {

// A worker's flow: every failure turned into its sentence, for a caller that shows any text.
template <class Body>
RemoteWorkspace flow(Body body) {
  try {
    return body();
  } catch (const RemoteWorkspaceError&) {
    throw;
  } catch (const std::exception& error) {
    throw RemoteWorkspaceError(core::error_message(error));
  }
}

// Refuses before any SSH work when the list is already full; the save counts again under the
// lock, so overlapping flows cannot pass the limit.
void check_room(RemoteState& state) {
  if (state.registry.load_remote_checkouts().size() >= kMaxRemoteCheckouts) {
    throw RemoteWorkspaceError(std::string(kTooManyCheckouts));
  }
}

rpc::RemoteCheckout ask_host(RemoteState& state, const RemoteHost& host,
                             const rpc::Request& request) {
  return call_server<rpc::RemoteCheckout>(*host_server_entry(state, host), request);
}

bool is_worker_branch(std::string_view branch) {
  constexpr std::string_view kPrefix = "vesk-task-";
  if (branch.size() != kPrefix.size() + 8 || !branch.starts_with(kPrefix)) return false;
  return std::all_of(branch.begin() + kPrefix.size(), branch.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A command's flow: each failure that carries a sentence for the person becomes a
// RemoteWorkspaceError with it. Any other failure is a fault and passes as it is, so that the
// command answers it with its fixed sentence rather than the fault's own text.
template <class Body>
RemoteWorkspace command_flow(Body body) {
  try {
    return body();
  } catch (const RemoteWorkspaceError&) {
    throw;
  } catch (const RemoteRegistryError& error) {
    throw RemoteWorkspaceError(error.what());
  } catch (const CheckoutSaveError& error) {
    throw RemoteWorkspaceError(error.what());
  } catch (const ServerConnectionError& error) {
    throw RemoteWorkspaceError(error.message());
  } catch (const ProjectOriginError& error) {
    throw RemoteWorkspaceError(error.what());
  } catch (const SshFailure& error) {
    throw RemoteWorkspaceError(error.what());
  }
}

// The registered local projects; a failure to read them is answered with its own text.
std::vector<workspace::Repo> registered_projects(workspace::WorkspaceService& projects) {
  try {
    return workspace::load_repos(projects);
  } catch (const std::exception& error) {
    throw RemoteWorkspaceError(core::error_message(error));
  }
}

}  // namespace

RemoteWorkspace clone_remote_project(RemoteState& state, std::string_view host_id,
                                     std::string_view url,
                                     const std::optional<std::string>& scope_id) {
  return command_flow([&] {
    const RemoteHost host = state.registry.get_remote_host(host_id);
    check_room(state);
    const std::string origin = check_git_origin(url);
    const rpc::RemoteCheckout checkout = ask_host(state, host, rpc::request::Clone{origin});
    return open_remote_checkout(state, host, checkout,
                                {.scope_id = scope_id, .display_name = clone_display_name(url)});
  });
}

RemoteWorkspace import_remote_project(RemoteState& state, std::string_view host_id,
                                      std::string_view path,
                                      const std::optional<std::string>& scope_id) {
  return command_flow([&] {
    const RemoteHost host = state.registry.get_remote_host(host_id);
    const rpc::RemoteCheckout checkout =
        ask_host(state, host, rpc::request::Inspect{std::string(path)});
    return open_remote_checkout(state, host, checkout, {.scope_id = scope_id});
  });
}

RemoteWorkspace create_remote_project_worktree(RemoteState& state,
                                               workspace::WorkspaceService& projects,
                                               std::string_view repo_id, std::string_view host_id,
                                               std::string_view base, std::string_view branch) {
  return command_flow([&] {
    const RemoteHost host = state.registry.get_remote_host(host_id);
    const std::vector<workspace::Repo> repos = registered_projects(projects);
    const auto project = std::find_if(repos.begin(), repos.end(), [&](const workspace::Repo& repo) {
      return repo.id == repo_id;
    });
    if (project == repos.end()) {
      throw RemoteWorkspaceError("That local project is no longer available");
    }
    check_room(state);
    // The project's origin and branches are checked here before anything reaches the host.
    const rpc::Request bootstrap = project_bootstrap(project->path, base, branch);
    const rpc::RemoteCheckout checkout = ask_host(state, host, bootstrap);
    return open_remote_checkout(state, host, checkout, {.linked_repo_id = project->id});
  });
}

RemoteWorkspace prepare_worker_worktree(RemoteState& state, const RemoteHost& host,
                                        const RemoteWorkspace& parent, std::string_view branch) {
  return flow([&] {
    if (state.registry.load_remote_checkouts().size() >= kMaxRemoteCheckouts) {
      throw RemoteWorkspaceError(
          "Remove an SSH checkout before starting a worker in a new worktree.");
    }
    if (!is_worker_branch(branch)) throw RemoteWorkspaceError("Invalid worker branch.");
    const std::string& path = parent.checkout.path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      throw RemoteWorkspaceError("The remote worktree has no parent folder.");
    }
    const std::string worktree_path = path.substr(0, slash) + "/" + std::string(branch);
    const rpc::RemoteCheckout checkout = ask_host(
        state, host,
        rpc::request::Worktree{parent.checkout,
                               rpc::operation::CreateWorktree{worktree_path, std::string(branch)}});
    return open_remote_checkout(
        state, host, checkout,
        {.linked_repo_id = parent.linked_repo_id, .scope_id = parent.scope_id});
  });
}

AgentWorktree prepare_agent_worktree(RemoteState& state, std::string_view agent_worktree,
                                     std::string_view branch,
                                     const std::vector<workspace::Repo>& repos) {
  const auto id = worktrees::parse_ssh_worktree_id(agent_worktree);
  if (!id) throw RemoteWorkspaceError(std::string(worktrees::kInvalidSshWorktreeId));
  constexpr std::string_view kGone = "The SSH worktree no longer belongs to a registered project.";
  std::optional<RemoteWorkspace> parent;
  std::optional<RemoteHost> host;
  try {
    for (RemoteWorkspace& saved : state.registry.load_remote_checkouts()) {
      if (saved.id == *id) parent = std::move(saved);
    }
    if (parent) host = state.registry.get_remote_host(parent->host_id);
  } catch (const RemoteRegistryError&) {
    parent.reset();
  }
  if (!parent || !host) throw RemoteWorkspaceError(std::string(kGone));

  AgentWorktree made{.workspace = prepare_worker_worktree(state, *host, *parent, branch)};
  const auto& linked = made.workspace.linked_repo_id;
  const bool listed = linked && std::any_of(repos.begin(), repos.end(),
                                            [&](const auto& repo) { return repo.id == *linked; });
  made.project_id =
      listed ? *linked
             : ssh_project_id(made.workspace.host_id, made.workspace.checkout.git_identity);
  return made;
}

}  // namespace vesk::desktop::remote
