// The per-host side of the link to vesk-server: one entry per host that has been used, which
// opens, remembers, reuses and abandons connections, and the table of entries.
//
//   auto entry = table.entry_for(config);
//   auto connection = connect_server(*entry, /*force=*/false);   // or ServerConnectionError
//
// A connect holds the entry's lock throughout (install and handshake can take minutes), so one
// entry never connects twice at once. A failed attempt is remembered with its text: for 2 seconds
// (Offline) or, when the host cannot run this build, 60 seconds (Unsupported); non-forced
// connects meanwhile fail at once with the same text. Closing the entry ends the install's ssh
// commands and the handshake in progress, so that a close never waits for a host that does not
// answer.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "desktop/remote/server_install.hpp"
#include "desktop/remote/server_link.hpp"

namespace vesk::desktop::remote {

struct HostServerConfig {
  std::string host_id;
  std::string alias;
  std::optional<std::string> server_directory;
  std::optional<std::filesystem::path> resource_folder;
};

class HostServerEntry {
 public:
  explicit HostServerEntry(HostServerConfig config);

  const HostServerConfig config;
  const std::shared_ptr<StatusCell> status = std::make_shared<StatusCell>();
  std::atomic<bool> closed{false};
  // The install's commands while a connect runs, and the handshake's wait: both ended by a close.
  const std::shared_ptr<core::git::ChildSet> children = std::make_shared<core::git::ChildSet>();
  HandshakeStop handshake;

  // How the server is installed and started: over ssh by default. Tests put a fake server here.
  std::function<InstallOutcome(const HostServerConfig&)> install;
  std::function<core::git::ChildCommand(const HostServerConfig&, const std::string& path)>
      start_command;

  // Under `mutex`.
  std::mutex mutex;
  std::optional<std::string> remembered_path;
  std::optional<std::pair<std::string, Clock::time_point>> remembered_failure;  // text, retry at
  std::shared_ptr<Connection> connection;
};

// The entry's live connection, or a new one. Throws ServerConnectionError (Unavailable for a
// closed entry, Remembered while a remembered failure stands and `force` is false).
std::shared_ptr<Connection> connect_server(HostServerEntry& entry, bool force);
void connect_server_now(HostServerEntry& entry);
// Refuses every later connect and drops the current connection.
void close_entry(HostServerEntry& entry);
// close_entry with the link ended now (its ssh child ended), then waits up to 5 seconds for the
// child to be reaped and the link's threads to end: for the program's exit, which no ssh child
// may outlive.
void close_entry_and_wait(HostServerEntry& entry);
void set_host_status(HostServerEntry& entry, ConnectionStatus status,
                     std::optional<std::string> message);

// The entries by host ID. Destroying the table closes every entry.
class HostServerTable {
 public:
  ~HostServerTable();
  // The host's entry, made from `config` on first use (without connecting).
  std::shared_ptr<HostServerEntry> entry_for(const HostServerConfig& config);
  std::shared_ptr<HostServerEntry> find(const std::string& host_id);
  // Offline without a message when the host has no entry.
  StatusReading status(const std::string& host_id);
  // Removes the host's entry and closes it; nothing when there is none.
  void close_host(const std::string& host_id);
  // Closes every entry and waits for their links to end (close_entry_and_wait).
  void close_all();

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<HostServerEntry>> entries_;
};

}  // namespace vesk::desktop::remote
