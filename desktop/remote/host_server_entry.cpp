#include "desktop/remote/host_server_entry.hpp"

#include <vector>

#include "desktop/remote/ssh_failure.hpp"

namespace vesk::desktop::remote {
namespace {

using namespace std::chrono_literals;

bool version_mismatch(const ServerConnectionError& error) {
  return error.kind() == ConnectionErrorKind::Frame &&
         error.frame_kind() == rpc::FrameErrorKind::Version;
}

std::shared_ptr<Connection> start(HostServerEntry& entry, const std::string& path) {
  core::git::ChildCommand child;
  try {
    child = entry.start_command(entry.config, path);
  } catch (const SshFailure& failure) {
    throw ServerConnectionError::install({InstallKind::Failed, failure.what()});
  }
  return spawn_connection(std::move(child), entry.status, &entry.handshake);
}

}  // namespace

HostServerEntry::HostServerEntry(HostServerConfig config_in)
    : config(std::move(config_in)),
      install([](const HostServerConfig& c) {
        return install_server(c.alias, c.server_directory, c.resource_folder);
      }),
      start_command([](const HostServerConfig& c, const std::string& path) {
        return server_start_command(c.alias, c.host_id, path);
      }) {}

std::shared_ptr<Connection> connect_server(HostServerEntry& entry, bool force) {
  std::lock_guard guard(entry.mutex);
  if (entry.closed) throw ServerConnectionError::unavailable();
  if (entry.connection && entry.connection->alive()) return entry.connection;
  const core::git::ChildSetScope children(entry.children);
  if (!force && entry.remembered_failure && entry.remembered_failure->second > Clock::now()) {
    throw ServerConnectionError::remembered(entry.remembered_failure->first);
  }
  entry.connection.reset();
  entry.status->set(entry.remembered_path ? ConnectionStatus::Reconnecting
                                          : ConnectionStatus::Connecting);
  std::shared_ptr<Connection> made;
  if (entry.remembered_path) {
    try {
      made = start(entry, *entry.remembered_path);
    } catch (const ServerConnectionError& error) {
      // Another release answered: the path no longer holds this build's server.
      if (version_mismatch(error)) entry.remembered_path.reset();
    }
  }
  if (!made) {
    try {
      const InstallOutcome outcome = entry.install(entry.config);
      if (outcome.kind != InstallKind::Installed) throw ServerConnectionError::install(outcome);
      made = start(entry, outcome.text);
      entry.remembered_path = outcome.text;
    } catch (const ServerConnectionError& error) {
      // Ended by a close: nothing about the host is learnt.
      if (entry.closed) throw ServerConnectionError::unavailable();
      const bool unsupported =
          (error.kind() == ConnectionErrorKind::Install && error.unsupported_install()) ||
          version_mismatch(error);
      entry.remembered_failure = {error.message(), Clock::now() + (unsupported ? 60s : 2s)};
      entry.status->set(unsupported ? ConnectionStatus::Unsupported : ConnectionStatus::Offline,
                        error.message());
      throw;
    }
  }
  if (entry.closed) {
    drop_connection(*made);
    throw ServerConnectionError::unavailable();
  }
  entry.remembered_failure.reset();
  entry.connection = made;
  entry.status->set(ConnectionStatus::Connected);
  return made;
}

void connect_server_now(HostServerEntry& entry) {
  connect_server(entry, true);
}

namespace {

// Closes the entry; gives the connection it held, already dropped. For the program's exit the
// link ends `now`, its ssh ended, rather than once the server has finished.
std::shared_ptr<Connection> take_and_drop(HostServerEntry& entry, bool now = false) {
  entry.closed = true;
  // A connect in progress returns at once instead of holding the lock until its ssh gives up.
  entry.children->end_all();
  entry.handshake.stop();
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard guard(entry.mutex);
    connection = std::move(entry.connection);
  }
  if (connection) {
    if (now) {
      end_connection_now(*connection);
    } else {
      drop_connection(*connection);
    }
  }
  return connection;
}

}  // namespace

void close_entry(HostServerEntry& entry) {
  take_and_drop(entry);
}

void close_entry_and_wait(HostServerEntry& entry) {
  if (auto connection = take_and_drop(entry, true)) connection->ended->wait_for(5s);
}

void set_host_status(HostServerEntry& entry, ConnectionStatus status,
                     std::optional<std::string> message) {
  entry.status->set(status, std::move(message));
}

HostServerTable::~HostServerTable() {
  close_all();
}

std::shared_ptr<HostServerEntry> HostServerTable::entry_for(const HostServerConfig& config) {
  std::lock_guard guard(mutex_);
  auto& entry = entries_[config.host_id];
  if (!entry) entry = std::make_shared<HostServerEntry>(config);
  return entry;
}

std::shared_ptr<HostServerEntry> HostServerTable::find(const std::string& host_id) {
  std::lock_guard guard(mutex_);
  auto found = entries_.find(host_id);
  return found == entries_.end() ? nullptr : found->second;
}

StatusReading HostServerTable::status(const std::string& host_id) {
  auto entry = find(host_id);
  return entry ? entry->status->get() : StatusReading{};
}

void HostServerTable::close_host(const std::string& host_id) {
  std::shared_ptr<HostServerEntry> entry;
  {
    std::lock_guard guard(mutex_);
    auto found = entries_.find(host_id);
    if (found == entries_.end()) return;
    entry = std::move(found->second);
    entries_.erase(found);
  }
  close_entry(*entry);
}

void HostServerTable::close_all() {
  std::map<std::string, std::shared_ptr<HostServerEntry>> entries;
  {
    std::lock_guard guard(mutex_);
    entries.swap(entries_);
  }
  // Every entry is closed, in host-ID order, before any link is waited for: they end together.
  std::vector<std::shared_ptr<Connection>> dropped;
  for (auto& [id, entry] : entries) {
    if (auto connection = take_and_drop(*entry, true)) dropped.push_back(std::move(connection));
  }
  for (const auto& connection : dropped) connection->ended->wait_for(5s);
}

}  // namespace vesk::desktop::remote
