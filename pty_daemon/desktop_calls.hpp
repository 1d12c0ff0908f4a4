// The desktop program's calls on the daemon: attaching to a session, collecting the hook events
// the daemon kept, checking that it answers and reading its resource use. Each call opens its own
// link. Also the few pieces of the desktop's daemon host these calls need.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pty_daemon/channel.hpp"
#include "pty_daemon/client.hpp"

namespace vesk::pty_daemon {

// Writes one request as one JSON line to the link.
void write_daemon_request(const DaemonLink& link, const Request& request);

enum class StartOutcome { Succeeded, Failed };

// The desktop's handle on its daemon: the folder and the outcome of the last attempt to start a
// session through the daemon.
struct DaemonHost {
  explicit DaemonHost(std::filesystem::path f) : folder(std::move(f)) {}

  void record_start(StartOutcome outcome) {
    std::lock_guard lock(mutex);
    last_start = outcome;
  }

  const std::filesystem::path folder;
  std::mutex mutex;
  std::optional<StartOutcome> last_start;
};

// The link of one attached session; every request for the session goes through its lock.
struct AttachedSession {
  AttachedSession(std::string i, DaemonLink l) : id(std::move(i)), link(std::move(l)) {}

  void send(const Request& request) {
    std::lock_guard guard(lock);
    write_daemon_request(link, request);
  }

  const std::string id;
  std::mutex lock;
  DaemonLink link;
};

struct SessionSize {
  std::shared_ptr<AttachedSession> session;
  std::mutex lock;
  uint16_t cols = 0;
  uint16_t rows = 0;
};

struct DaemonAttachment {
  std::optional<uint32_t> pid;
  std::shared_ptr<SessionSize> size;
  Receiver<std::string> output;  // texts in order, the snapshot's first
  std::shared_ptr<AttachedSession> writer;
  std::shared_ptr<AttachedSession> killer;
  Receiver<std::optional<int32_t>> exit;  // one exit code, none when it is unknown
};

// Connects and starts the link's reader. Throws `DaemonError`.
std::pair<DaemonLink, Receiver<Message>> open_daemon_link(const std::filesystem::path& folder);

// Attaches to the session; throws `DaemonError` whose text is the failure ("no session s1",
// "the daemon did not answer: timed out waiting on channel", ...).
DaemonAttachment attach_daemon_session(const std::filesystem::path& folder, const std::string& id,
                                       uint16_t cols, uint16_t rows);

// The session's kept hook events, oldest first; empty on any failure.
std::vector<PendingEvent> take_pending_events(const std::filesystem::path& folder,
                                              const std::string& session);

enum class ProbeOutcome { Untried, Reachable, Unreachable };

// Untried before any start attempt; else whether a connection and hello succeed.
ProbeOutcome probe_daemon(DaemonHost& host);

// The usage totals within 2 seconds; none on any failure.
std::optional<DaemonUsageTotals> read_daemon_usage(const std::filesystem::path& folder);

// The daemon's memory in MiB; none without a host or when the usage cannot be read.
std::optional<uint32_t> daemon_memory_mib(DaemonHost* host);

}  // namespace vesk::pty_daemon
