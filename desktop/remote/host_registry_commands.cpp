#include "desktop/remote/host_registry_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/browser/browser_service.hpp"
#include "desktop/remote/host_registry_checkouts.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/host_setup.hpp"
#include "desktop/remote/preview_pages.hpp"
#include "desktop/remote/project_ids.hpp"
#include "desktop/remote/remote_workspace_flows.hpp"
#include "desktop/remote/sentence_body.hpp"
#include "desktop/remote/server_connection_error.hpp"
#include "desktop/remote/ssh_failure.hpp"
#include "desktop/workspace/sidebar_icons.hpp"
#include "desktop/workspace/workspace_service.hpp"

namespace vesk::desktop::remote {

using ipc::State;

namespace {

// Runs a command body: the remote failures reject the call with their sentence (sentence_body.hpp).
template <class Body>
auto remote_body(Body body) -> decltype(body()) {
  return sentence_body<RemoteRegistryError, CheckoutSaveError, SshFailure, ServerConnectionError,
                       RemoteWorkspaceError, ProjectsWorkspaceError>(std::move(body));
}

RemoteHost with_status(RemoteState& state, RemoteHost host) {
  StatusReading reading = state.hosts.status(host.id);
  host.status = reading.status;
  host.connection_detail = std::move(reading.message);
  return host;
}

}  // namespace

void register_registry_commands(ipc::CommandTable& table) {
  table.add("remote_hosts", {"state"}, " The saved hosts with their connection status.",
            [](State<RemoteState> state) {
              return remote_body([&] {
                std::vector<RemoteHost> hosts = state->registry.list_remote_hosts();
                for (RemoteHost& host : hosts) host = with_status(*state, std::move(host));
                return hosts;
              });
            });
  table.add("remote_host_save", {"state", "id", "label", "alias", "server_directory"},
            " Adds a host (no id) or changes a saved host's name and server directory.",
            [](State<RemoteState> state, std::optional<std::string> id, std::string label,
               std::string alias, std::optional<std::string> server_directory) {
              return remote_body([&] {
                std::lock_guard held(state->registry_lock);
                std::optional<RemoteHost> before;
                if (id) before = state->registry.get_remote_host(*id);
                RemoteHost saved =
                    state->registry.save_remote_host(id, label, alias, server_directory);
                // The next call starts the server from the new directory.
                if (before && before->server_directory != saved.server_directory) {
                  state->hosts.close_host(saved.id);
                }
                return with_status(*state, std::move(saved));
              });
            });
  table.add(
      "remote_host_remove", {"app", "state", "service", "id"},
      " Forgets a host that has no saved checkouts; whether one was saved.",
      [](ipc::AppHandle& app, State<RemoteState> state, State<workspace::WorkspaceService> service,
         std::string id) {
        return remote_body([&] {
          std::lock_guard held(state->registry_lock);
          const std::vector<RemoteWorkspace> checkouts = state->registry.load_remote_checkouts();
          if (std::any_of(checkouts.begin(), checkouts.end(),
                          [&](const RemoteWorkspace& w) { return w.host_id == id; })) {
            throw ipc::TextError("Remove this host's saved checkouts first");
          }
          const bool removed = state->registry.delete_remote_host(id);
          if (removed) {
            state->hosts.close_host(id);
            workspace::remove_unused_sidebar_icon(*service, workspace::SidebarIconKind::Host, id);
            state->consoles.stop("host:" + id);
          }
          stop_host_previews(state->previews, id);
          prune_preview_pages(*state, app.states().get<browser::BrowserService>().get());
          return removed;
        });
      });
  table.add("remote_host_probe", {"state", "id"},
            " Connects to the host now, installing its server when needed.",
            [](State<RemoteState> state, std::string id) {
              remote_body([&] {
                const RemoteHost host = state->registry.get_remote_host(id);
                connect_server_now(*host_server_entry(*state, host));
              });
            });
  table.add("remote_checkouts", {"state"}, " Every checkout saved on a host.",
            [](State<RemoteState> state) {
              return remote_body([&] { return state->registry.load_remote_checkouts(); });
            });
  table.add("remote_host_setup_check", {"state", "alias"},
            " Whether the host has git and the GitHub CLI, and how they could be installed.",
            [](State<RemoteState> state, std::string alias) {
              const core::git::ChildSetScope children(state->setup_children);
              return remote_body([&] { return check_host_setup(alias); });
            });
  table.add(
      "remote_host_setup_install", {"state", "alias", "packages"},
      " Installs the missing tools of the list without a prompt.",
      [](State<RemoteState> state, std::string alias, std::vector<HostSetupPackage> packages) {
        const core::git::ChildSetScope children(state->setup_children);
        return remote_body([&] { return install_host_tools(alias, packages); });
      });
  table.add("remote_project_clone", {"state", "host_id", "url", "scope_id"},
            " Clones a Git origin on the host and saves the clone as an SSH project.",
            [](State<RemoteState> state, std::string host_id, std::string url,
               std::optional<std::string> scope_id) {
              return remote_body([&] {
                return clone_remote_project(*state, host_id, url,
                                            check_projects_workspace_id(scope_id));
              });
            });
  table.add("remote_project_import", {"state", "host_id", "path", "scope_id"},
            " Saves a repository on the host as an SSH project.",
            [](State<RemoteState> state, std::string host_id, std::string path,
               std::optional<std::string> scope_id) {
              return remote_body([&] {
                return import_remote_project(*state, host_id, path,
                                             check_projects_workspace_id(scope_id));
              });
            });
  table.add("remote_create_project_worktree",
            {"state", "service", "repo_id", "host_id", "base", "branch"},
            " Makes a worktree of a local project on the host and saves it.",
            [](State<RemoteState> state, State<workspace::WorkspaceService> service,
               std::string repo_id, std::string host_id, std::string base, std::string branch) {
              return remote_body([&] {
                return create_remote_project_worktree(*state, *service, repo_id, host_id, base,
                                                      branch);
              });
            });
}

}  // namespace vesk::desktop::remote
