#include "desktop/remote/host_registry.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "core/files/capped_read.hpp"
#include "core/files/text.hpp"
#include "core/json/uuid.hpp"
#include "core/sqlite/error.hpp"
#include "core/sqlite/transaction.hpp"
#include "core/text/trim.hpp"
#include "desktop/log/log.hpp"
#include "desktop/remote/host_registry_rules.hpp"
#include "desktop/remote/ssh_command.hpp"

namespace vesk::desktop::remote {

namespace fs = std::filesystem;
namespace sqlite = core::sqlite;
namespace files = core::files;

namespace {

constexpr std::string_view kLogTarget = "vesk_ide_lib::remote::registry";
constexpr size_t kLegacyFileLimit = 262144;

constexpr std::string_view kUpsertHost =
    "INSERT INTO remote_hosts(id, label, alias, server_directory) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(id) DO UPDATE SET label = excluded.label, "
    "server_directory = excluded.server_directory";

struct HostDocument {
  uint8_t version = 0;
  std::vector<RemoteHost> hosts;
};
VESK_JSON_RECORD(HostDocument, .fields(VESK_FIELD(version), VESK_FIELD(hosts)))

struct CheckoutDocument {
  uint8_t version = 0;
  std::vector<RemoteWorkspace> workspaces;
};
VESK_JSON_RECORD(CheckoutDocument, .fields(VESK_FIELD(version), VESK_FIELD(workspaces)))

// Runs `body`, giving a database failure the registry's text.
template <class Body>
auto guarded(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const sqlite::Error& e) {
    throw RemoteRegistryError::database(e.what());
  } catch (const persistence::AppDatabaseError& e) {
    throw RemoteRegistryError::database(e.what());
  }
}

// The bytes of an old registry file, or none when there is none. Only a regular file of at most
// 256 KiB is read, never through a link, and never more than one byte over the limit.
std::optional<std::string> read_legacy_registry_file(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw RemoteRegistryError::io(std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kLegacyFileLimit) {
    throw RemoteRegistryError::io("Expected a bounded regular registry file.");
  }
  files::CappedRead read =
      files::read_regular_file_capped(path, kLegacyFileLimit, files::Links::Refuse);
  switch (read.status) {
    case files::CappedRead::Status::Ok:
      return std::move(read.bytes);
    case files::CappedRead::Status::TooLarge:
      throw RemoteRegistryError::io("Legacy registry is too large.");
    case files::CappedRead::Status::NotRegular:
      throw RemoteRegistryError::io("Expected a bounded regular registry file.");
    case files::CappedRead::Status::Failed:
      break;
  }
  throw RemoteRegistryError::io(std::strerror(read.error));
}

template <class Document>
Document parse_legacy(const std::string& bytes) {
  try {
    return core::json::from_str<Document>(bytes);
  } catch (const core::json::Error& e) {
    throw RemoteRegistryError::json(e.message());
  }
}

bool is_canonical_uuid(std::string_view text) {
  core::json::Uuid uuid;
  std::string failure;
  return core::json::Uuid::parse(text, uuid, failure) && uuid.to_string() == text;
}

bool is_uuid(std::string_view text) {
  core::json::Uuid uuid;
  std::string failure;
  return core::json::Uuid::parse(text, uuid, failure);
}

// The whole old host list is checked before anything of it is written.
void check_legacy_hosts(const HostDocument& document) {
  if (document.version != 1) throw RemoteRegistryError::invalid_registry("unknown format version");
  if (document.hosts.size() > kMaxRemoteHosts) {
    throw RemoteRegistryError::invalid_registry("too many hosts");
  }
  std::set<std::string> ids;
  std::set<std::string> aliases;
  for (const RemoteHost& host : document.hosts) {
    if (!is_canonical_uuid(host.id) || !is_valid_host_label(host.label) ||
        !is_valid_ssh_alias(host.alias)) {
      throw RemoteRegistryError::invalid_registry("invalid host entry");
    }
    if (!ids.insert(host.id).second || !aliases.insert(files::ascii_lower(host.alias)).second) {
      throw RemoteRegistryError::invalid_registry("duplicate host entry");
    }
  }
}

std::vector<RemoteWorkspace> read_legacy_checkouts(const fs::path& path) {
  std::optional<std::string> bytes = read_legacy_registry_file(path);
  if (!bytes) return {};
  CheckoutDocument document = parse_legacy<CheckoutDocument>(*bytes);
  bool valid = document.version == 1 && document.workspaces.size() <= kMaxRemoteCheckouts;
  std::set<std::string> ids;
  for (const RemoteWorkspace& workspace : document.workspaces) {
    if (!valid) break;
    valid = is_uuid(workspace.id) && is_uuid(workspace.host_id) && ids.insert(workspace.id).second;
  }
  if (!valid) throw RemoteRegistryError::invalid_checkouts();
  return std::move(document.workspaces);
}

std::vector<RemoteHost> select_hosts(sqlite::Connection& connection) {
  std::vector<RemoteHost> hosts;
  sqlite::Statement rows = connection.prepare(
      "SELECT id, label, alias, server_directory FROM remote_hosts ORDER BY rowid");
  while (rows.step()) {
    hosts.push_back(RemoteHost{.id = rows.text(0),
                               .label = rows.text(1),
                               .alias = rows.text(2),
                               .server_directory = rows.optional_text(3)});
  }
  return hosts;
}

void upsert_host(sqlite::Connection& connection, const RemoteHost& host) {
  connection.execute(kUpsertHost, host.id, host.label, host.alias, host.server_directory);
}

fs::path archive_name(const fs::path& file) {
  fs::path archived = file;
  archived += ".migrated";  // "hosts.json" -> "hosts.json.migrated"
  return archived;
}

}  // namespace

RemoteRegistry::RemoteRegistry(fs::path folder, std::shared_ptr<persistence::AppDatabase> database)
    : folder_(std::move(folder)), database_(std::move(database)) {}

persistence::AppDatabase::Lock RemoteRegistry::import_legacy_registry() {
  persistence::AppDatabase::Lock held = database_->lock();
  if (legacy_import_done_) return held;
  guarded([&] {
    sqlite::Transaction transaction(held.connection());
    if (held->query_int64("SELECT EXISTS(SELECT 1 FROM remote_registry_import)") == 0) {
      import_legacy_records(held.connection());
      held->execute("INSERT INTO remote_registry_import(id) VALUES (1)");
    }
    transaction.commit();
  });
  // Both renames are tried each time; the flag waits until both files are gone.
  const bool hosts_archived = archive_legacy_file(folder_ / "hosts.json");
  const bool checkouts_archived = archive_legacy_file(folder_ / "checkouts.json");
  legacy_import_done_ = hosts_archived && checkouts_archived;
  return held;
}

void RemoteRegistry::import_legacy_records(sqlite::Connection& connection) {
  if (std::optional<std::string> bytes = read_legacy_registry_file(folder_ / "hosts.json")) {
    HostDocument document = parse_legacy<HostDocument>(*bytes);
    check_legacy_hosts(document);
    for (const RemoteHost& host : document.hosts) upsert_host(connection, host);
  }
  for (const RemoteWorkspace& workspace : read_legacy_checkouts(folder_ / "checkouts.json")) {
    save_remote_checkout(connection, workspace);
  }
}

bool RemoteRegistry::archive_legacy_file(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) return true;
  std::error_code error;
  fs::rename(file, archive_name(file), error);
  if (!error || error == std::errc::no_such_file_or_directory) return true;
  log::warn(kLogTarget,
            "Could not archive legacy remote registry " + file.string() + ": " + error.message());
  return false;
}

std::vector<RemoteHost> RemoteRegistry::list_remote_hosts() {
  persistence::AppDatabase::Lock held = import_legacy_registry();
  return guarded([&] { return select_hosts(held.connection()); });
}

RemoteHost RemoteRegistry::get_remote_host(std::string_view id) {
  for (RemoteHost& host : list_remote_hosts()) {
    if (host.id == id) return std::move(host);
  }
  throw RemoteRegistryError::host(RemoteHostError::NotFound);
}

RemoteHost RemoteRegistry::save_remote_host(const std::optional<std::string>& id,
                                            std::string_view label, std::string_view alias,
                                            const std::optional<std::string>& server_directory) {
  RemoteHost host{.label = std::string(core::text::trim(label)),
                  .alias = std::string(core::text::trim(alias))};
  if (server_directory) {
    std::string_view trimmed = core::text::trim(*server_directory);
    if (!trimmed.empty()) host.server_directory = std::string(trimmed);
  }
  if (!is_valid_host_label(host.label))
    throw RemoteRegistryError::host(RemoteHostError::InvalidLabel);
  if (!is_valid_ssh_alias(host.alias))
    throw RemoteRegistryError::host(RemoteHostError::InvalidAlias);
  if (host.server_directory && !is_valid_server_directory(*host.server_directory)) {
    throw RemoteRegistryError::host(RemoteHostError::InvalidServerDirectory);
  }

  persistence::AppDatabase::Lock held = import_legacy_registry();
  guarded([&] {
    sqlite::Transaction transaction(held.connection());
    const std::vector<RemoteHost> hosts = select_hosts(held.connection());
    if (id) {
      auto saved = std::find_if(hosts.begin(), hosts.end(),
                                [&](const RemoteHost& h) { return h.id == *id; });
      if (saved == hosts.end()) throw RemoteRegistryError::host(RemoteHostError::NotFound);
      if (saved->alias != host.alias)
        throw RemoteRegistryError::host(RemoteHostError::AliasChanged);
      host.id = *id;
    } else {
      if (hosts.size() >= kMaxRemoteHosts) {
        throw RemoteRegistryError::host(RemoteHostError::TooManyHosts);
      }
      for (const RemoteHost& saved : hosts) {
        if (files::equals_ascii_case_insensitive(saved.alias, host.alias)) {
          throw RemoteRegistryError::host(RemoteHostError::AliasTaken);
        }
      }
      host.id = core::json::Uuid::v4().to_string();
    }
    upsert_host(held.connection(), host);
    transaction.commit();
  });
  return host;
}

bool RemoteRegistry::delete_remote_host(std::string_view id) {
  persistence::AppDatabase::Lock held = import_legacy_registry();
  return guarded([&] { return held->execute("DELETE FROM remote_hosts WHERE id = ?1", id) > 0; });
}

std::vector<RemoteWorkspace> RemoteRegistry::load_remote_checkouts() {
  persistence::AppDatabase::Lock held = import_legacy_registry();
  return guarded([&] {
    std::vector<RemoteWorkspace> workspaces;
    sqlite::Statement rows = held->prepare(
        "SELECT id, host_id, path, git_common_dir, git_identity, branch, head, linked_repo_id, "
        "scope_id, display_name FROM remote_checkouts ORDER BY rowid");
    while (rows.step()) {
      workspaces.push_back(RemoteWorkspace{.id = rows.text(0),
                                           .host_id = rows.text(1),
                                           .checkout = {.path = rows.text(2),
                                                        .git_common_dir = rows.text(3),
                                                        .git_identity = rows.text(4),
                                                        .branch = rows.optional_text(5),
                                                        .head = rows.text(6)},
                                           .linked_repo_id = rows.optional_text(7),
                                           .scope_id = rows.optional_text(8),
                                           .display_name = rows.optional_text(9)});
    }
    return workspaces;
  });
}

void RemoteRegistry::replace_remote_checkouts(const std::vector<RemoteWorkspace>& workspaces) {
  persistence::AppDatabase::Lock held = import_legacy_registry();
  guarded([&] {
    sqlite::Transaction transaction(held.connection(), sqlite::Transaction::Mode::Deferred);
    held->execute("DELETE FROM remote_checkouts");
    for (const RemoteWorkspace& workspace : workspaces) {
      save_remote_checkout(held.connection(), workspace);
    }
    transaction.commit();
  });
}

void save_remote_checkout(sqlite::Connection& connection, const RemoteWorkspace& workspace) {
  const rpc::RemoteCheckout& checkout = workspace.checkout;
  connection.execute(
      "INSERT INTO remote_checkouts(id, host_id, path, git_common_dir, git_identity, branch, "
      "head, linked_repo_id, scope_id, display_name) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      workspace.id, workspace.host_id, checkout.path, checkout.git_common_dir,
      checkout.git_identity, checkout.branch, checkout.head, workspace.linked_repo_id,
      workspace.scope_id, workspace.display_name);
}

}  // namespace vesk::desktop::remote
