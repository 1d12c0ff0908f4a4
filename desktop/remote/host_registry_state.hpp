// The remote subsystem's app-wide state object, made once at start-up: the host registry with
// the lock that command bodies hold while they change hosts, and the table of host server
// entries with each host's connection and status, and the previews of host ports. It is the
// program's registry of remote checkouts: an SSH worktree path resolves to its saved checkout and
// its host's entry.
//
// Lock order: `registry_lock`, then the app database (inside the registry's operations), then a
// host entry's locks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "desktop/persistence/app_database.hpp"
#include "desktop/remote/host_registry.hpp"
#include "desktop/remote/host_server_entry.hpp"
#include "desktop/remote/preview_tunnel.hpp"
#include "desktop/remote/server_install.hpp"
#include "desktop/workspace/ssh_projects.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::remote {

struct RemoteState : worktrees::RemoteCheckoutRegistry, workspace::SshProjects {
  // `home` is the program's home folder; the registry's old files are in its "remote" folder.
  RemoteState(const std::filesystem::path& home, std::shared_ptr<persistence::AppDatabase> database)
      : registry(home / "remote", std::move(database)) {}

  // The saved checkout with that id and its host's entry (not connected). Throws TargetError.
  worktrees::RemoteWorktree find_checkout(std::string_view checkout_id) override;

  // The SSH projects of the saved checkouts, under `registry_lock`. A project is the checkouts of
  // one repository on one host; a checkout linked to a listed local project is listed under it.
  workspace::SshProjectListing list_ssh_projects(const std::vector<persistence::Repo>& local) override;
  void move_ssh_project(const std::string& id, const std::optional<std::string>& folder_id,
                        const std::vector<persistence::Repo>& local) override;
  void forget_ssh_project(const std::string& id, const std::vector<persistence::Repo>& local) override;
  // Refuses while a terminal runs in the checkout's worktree, can still be restored, or waits
  // to reopen; throws workspace::SshProjectError.
  void ensure_no_ssh_terminals(const std::string& checkout_id);

  // Whether any terminal uses an SSH worktree path; set at start-up. None checks nothing.
  std::function<bool(const std::string& worktree_path)> worktree_terminals_in_use;

  RemoteRegistry registry;
  std::mutex registry_lock;
  HostServerTable hosts;
  PreviewRegistry previews;  // stopped before the host entries close
};

// The host's server entry, made from the saved record on first use; not connected yet.
inline std::shared_ptr<HostServerEntry> host_server_entry(RemoteState& state,
                                                          const RemoteHost& host) {
  return state.hosts.entry_for(HostServerConfig{.host_id = host.id,
                                                .alias = host.alias,
                                                .server_directory = host.server_directory,
                                                .resource_folder = program_resource_folder()});
}

}  // namespace vesk::desktop::remote
