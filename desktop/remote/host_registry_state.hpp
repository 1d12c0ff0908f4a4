// The remote subsystem's app-wide state object, made once at start-up: the host registry with
// the lock that command bodies hold while they change hosts, and the table of host server
// entries with each host's connection and status.
//
// Lock order: `registry_lock`, then the app database (inside the registry's operations), then a
// host entry's locks.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "desktop/persistence/app_database.hpp"
#include "desktop/remote/host_registry.hpp"
#include "desktop/remote/host_server_entry.hpp"
#include "desktop/remote/server_install.hpp"

namespace vesk::desktop::remote {

struct RemoteState {
  // `home` is the program's home folder; the registry's old files are in its "remote" folder.
  RemoteState(const std::filesystem::path& home, std::shared_ptr<persistence::AppDatabase> database)
      : registry(home / "remote", std::move(database)) {}

  RemoteRegistry registry;
  std::mutex registry_lock;
  HostServerTable hosts;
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
