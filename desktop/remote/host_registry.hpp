// The saved remote hosts and the checkouts on them, kept in the app database's remote_hosts and
// remote_checkouts tables.
//
// Earlier releases kept both lists in "hosts.json" and "checkouts.json" in the registry's folder.
// Every operation first moves those into the tables, once, in one transaction marked by the row
// of remote_registry_import, then renames the files to "*.json.migrated". A broken file makes
// every operation fail with the same text, and changes nothing, until it is mended or removed.
//
// Operations block on the database and hold its lock from the import to their end, so they are
// serialised with each other and with every other user of the app database. Failures are
// RemoteRegistryError, whose text is what the user sees.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/host_registry_records.hpp"

namespace vesk::desktop::remote {

class RemoteRegistry {
 public:
  // `folder` holds only the two old files ("remote" in the home directory).
  RemoteRegistry(std::filesystem::path folder, std::shared_ptr<persistence::AppDatabase> database);

  // Every host in the order it was first saved; all offline, without detail.
  std::vector<RemoteHost> list_remote_hosts();
  // NotFound unless a host has exactly this id.
  RemoteHost get_remote_host(std::string_view id);
  // Adds a host (no id) or changes one's label and server directory. Label, alias and
  // directory are trimmed; a blank directory is none. The alias of a saved host never changes.
  RemoteHost save_remote_host(const std::optional<std::string>& id, std::string_view label,
                              std::string_view alias,
                              const std::optional<std::string>& server_directory);
  // Whether a row went; fails while checkouts of the host are saved.
  bool delete_remote_host(std::string_view id);

  std::vector<RemoteWorkspace> load_remote_checkouts();
  // Replaces the whole list in one transaction; a failing record leaves the old list.
  void replace_remote_checkouts(const std::vector<RemoteWorkspace>& workspaces);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  persistence::AppDatabase::Lock import_legacy_registry();
  void import_legacy_records(core::sqlite::Connection& connection);
  bool archive_legacy_file(const std::filesystem::path& file);

  std::filesystem::path folder_;
  std::shared_ptr<persistence::AppDatabase> database_;
  bool legacy_import_done_ = false;  // read and written only under the database lock
};

// Inserts one checkout inside the caller's transaction. A duplicate id or (host, path), or a
// host that does not exist, fails with the database's error.
void save_remote_checkout(core::sqlite::Connection& connection, const RemoteWorkspace& workspace);

}  // namespace vesk::desktop::remote
