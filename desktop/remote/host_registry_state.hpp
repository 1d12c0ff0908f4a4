// The remote subsystem's app-wide state object, made once at start-up: the host registry with
// the lock that command bodies hold while they change hosts, and the table of host server
// entries with each host's connection and status, the previews of host ports and the SSH
// consoles. It is the program's registry of remote checkouts: an SSH worktree path resolves to
// its saved checkout and its host's entry.
//
// Lock order: `registry_lock`, then the app database (inside the registry's operations), then a
// host entry's locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/persistence/app_database.hpp"
#include "desktop/remote/host_registry.hpp"
#include "desktop/remote/host_server_entry.hpp"
#include "desktop/remote/preview_tunnel.hpp"
#include "desktop/remote/remote_console.hpp"
#include "desktop/remote/remote_workers.hpp"
#include "desktop/remote/server_install.hpp"
#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::remote {

struct RemoteState : worktrees::RemoteCheckoutRegistry {
  // `home` is the program's home folder; the registry's old files are in its "remote" folder.
  RemoteState(const std::filesystem::path& home, std::shared_ptr<persistence::AppDatabase> database)
      : registry(home / "remote", std::move(database)) {}

  // The saved checkout with that id and its host's entry (not connected). Throws TargetError.
  worktrees::RemoteWorktree find_checkout(std::string_view checkout_id) override;
  worktrees::SshProjects list_ssh_projects(const std::vector<persistence::Repo>& local) override;
  worktrees::WorktreeInfo register_child_checkout(std::string_view parent_id,
                                                  const rpc::RemoteCheckout& made) override;
  void check_no_ssh_terminals(std::string_view checkout_id) override;
  bool forget_remote_checkout(std::string_view checkout_id) override;
  void move_ssh_project(std::string_view project_id, const std::optional<std::string>& folder,
                        const std::vector<persistence::Repo>& local) override;
  void forget_ssh_project(std::string_view project_id,
                          const std::vector<persistence::Repo>& local) override;
  bool host_exists(std::string_view host_id) override;

  RemoteRegistry registry;
  std::mutex registry_lock;
  HostServerTable hosts;
  PreviewRegistry previews;  // stopped before the host entries close
  RemoteConsoleRegistry consoles;
  RemoteWorkers workers;
  // The host set-up commands' ssh children, ended at quit.
  const std::shared_ptr<core::git::ChildSet> setup_children =
      std::make_shared<core::git::ChildSet>();
  // Preview id to the number of the in-program browser page that shows it. Taken after
  // `registry_lock`, before the preview table's lock.
  std::mutex preview_pages_mutex;
  std::map<std::string, uint32_t> preview_pages;

  // Checkout id to the number of terminals being opened on it right now; such a checkout is
  // not forgotten meanwhile.
  std::mutex terminal_holds_mutex;
  std::map<std::string, size_t> terminal_holds;
  // Whether a terminal of the program still uses the SSH worktree path; set once at start-up.
  std::function<bool(const std::string& worktree_path)> terminals_use_worktree;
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
