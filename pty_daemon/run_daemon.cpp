#include "pty_daemon/run_daemon.hpp"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <span>
#include <vector>

#include "core/git/child_environment.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/job_control.hpp"

namespace vesk::pty_daemon {
namespace {

using Clock = std::chrono::steady_clock;

// How long the daemon waits for the `ok` of a shutdown to reach its client.
constexpr auto kShutdownReplyWait = std::chrono::seconds(2);
// How long a program the daemon hung up at its end has to finish before SIGKILL.
constexpr auto kFinalHangUpGrace = std::chrono::milliseconds(1000);
// The accept loop's longest wait, and how many connections one of its passes takes at most.
constexpr auto kAcceptPoll = std::chrono::milliseconds(20);
constexpr size_t kAcceptsPerPass = 16;

// Set by SIGTERM: the daemon ends as at its idle end, leaving nothing that advertises it.
std::atomic<bool> stop_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void note_stop_signal(int) {
  stop_signalled = true;
}

// Catches SIGTERM while it lives (sessions start with the default again when they exec).
class StopSignal {
 public:
  StopSignal() {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    stop_signalled = false;
    ::sigaction(SIGTERM, &action, &previous_);
  }
  ~StopSignal() { ::sigaction(SIGTERM, &previous_, nullptr); }
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

 private:
  struct sigaction previous_ {};
};

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Accepts clients until the daemon stops; throws when the listener fails. The connections not
// yet through their hello are polled with the listener, so that a crowd of them never keeps a
// new client waiting to be accepted.
void daemon_accept_loop(int listener, const std::shared_ptr<DaemonServer>& server) {
  HelloWaits hellos(server);
  std::vector<pollfd> entries;
  bool idle = false;
  Clock::time_point idle_since;
  Clock::time_point next_idle_check;
  while (!server->shutting_down && !stop_signalled) {
    entries.clear();
    hellos.poll_entries(entries);
    entries.push_back({listener, POLLIN, 0});
    int wait_ms = static_cast<int>(kAcceptPoll.count());
    if (const auto end = hellos.next_end()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now());
      wait_ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, wait_ms));
    }
    const int ready = ::poll(entries.data(), entries.size(), wait_ms);
    if (ready < 0 && errno != EINTR) throw os_error("could not wait for daemon clients", errno);
    if (ready < 0) continue;
    hellos.serve(std::span(entries).first(entries.size() - 1));
    // A connection that came while the loop waited is not taken once a shutdown was asked. A
    // pass takes a few, so that the ones already waiting are read between them.
    if ((entries.back().revents & POLLIN) != 0) {
      for (size_t taken = 0; taken < kAcceptsPerPass && !server->shutting_down; ++taken) {
        std::optional<Fd> connection = accept_unix(listener);
        if (!connection) break;
        // A stranger's connection is closed without a line.
        if (peer_is_same_user(connection->get())) hellos.add(std::move(*connection));
      }
    }
    // Under a crowd of connections the loop passes far more often than it needs to count.
    const Clock::time_point now = Clock::now();
    if (now < next_idle_check) continue;
    next_idle_check = now + kAcceptPoll;
    if (count_running_sessions(*server) > 0 || running_reapers() > 0 ||
        count_undelivered_exits(*server) > 0) {
      idle = false;
    } else if (!idle) {
      idle = true;
      idle_since = now;
    } else if (now - idle_since >= server->options.idle_limit) {
      return;
    }
  }
  std::shared_ptr<ClientLink> asker;
  {
    std::lock_guard lock(server->shutdown_mutex);
    asker = std::move(server->shutdown_client);
  }
  if (asker) asker->wait_written(Clock::now() + kShutdownReplyWait);
}

}  // namespace

DaemonOptions desktop_daemon_options() {
  // Sessions get the environment every child of the program gets (no AppImage launcher leaks).
  auto prepare = [](SessionCommand& command) {
    const core::git::ChildEnvironment& edits = core::git::child_environment();
    for (const std::string& name : edits.removals) command.remove_env(name);
    for (const auto& [name, value] : edits.settings) command.set_env(name, value);
  };
  return DaemonOptions{"0.9.16", prepare, std::chrono::seconds(2)};
}

DaemonOptions host_daemon_options() {
  return DaemonOptions{"0.9.13+stream-backpressure", nullptr, std::chrono::seconds(60)};
}

DaemonOutcome run_terminal_daemon(const std::filesystem::path& folder,
                                  const DaemonOptions& options) {
  // Blocks from 128 KiB on (a long request line, its parsed copy) come from the system and go
  // back to it when freed. Left to itself, the allocator raises that threshold up to 32 MiB as
  // such blocks are freed, and the arenas of the threads that freed the smaller ones keep them:
  // a daemon that read long lines from a few connections kept hundreds of MiB after they closed.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  prepare_private_folder(folder);
  std::optional<FolderLock> lock = try_lock_folder(folder);
  if (!lock) return DaemonOutcome::AlreadyRunning;
  const std::filesystem::path natural_socket = folder / kSocketFile;
  const std::string socket_path = socket_path_for(folder);
  remove_quietly(natural_socket);
  remove_quietly(socket_path);
  // The token and version of this run come first, then the socket, then `address`: a client that
  // finds a new address finds the token and version of the same run and can connect at once.
  // Before that, `address` is gone or names the socket of an earlier run, removed above, and a
  // client fails to connect.
  const std::string token = make_token();
  publish_file(folder, kTokenFile, token);
  publish_file(folder, kVersionFile, options.version);
  const StopSignal stop;
  Fd listener = listen_unix(socket_path);
  publish_file(folder, kAddressFile, socket_path);
  std::optional<TerminalHistory> history;
  try {
    history.emplace(open_history_db(folder));
  } catch (const DaemonError&) {
  }
  auto server = std::make_shared<DaemonServer>(token, options, std::move(history));
  std::optional<DaemonError> failure;
  try {
    daemon_accept_loop(listener.get(), server);
  } catch (const DaemonError& e) {
    failure = e;
  } catch (const std::exception& e) {
    // Out of threads or memory: the folder is still cleaned up before the daemon ends.
    failure = DaemonError(DaemonError::Kind::Io, e.what());
  }
  remove_quietly(folder / kAddressFile);
  remove_quietly(folder / kTokenFile);
  remove_quietly(folder / kVersionFile);
  remove_quietly(natural_socket);
  remove_quietly(socket_path);
  listener.reset();
  // The folder stays locked until every program the daemon hung up has ended.
  finish_hang_ups(kFinalHangUpGrace);
  lock.reset();
  if (failure) throw *failure;
  return DaemonOutcome::Served;
}

int run_daemon(const std::filesystem::path& folder, const DaemonOptions& options) {
  // Nothing is printed: the program that starts the daemon gives it no standard streams and
  // learns of a failure from a daemon that does not answer.
  try {
    run_terminal_daemon(folder, options);
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

int run_pty_daemon_mode(std::span<const std::string_view> args, const DaemonOptions& options) {
  if (args.empty() || args.front().empty()) {
    std::fprintf(stderr, "usage: --pty-daemon <folder>\n");
    return 2;
  }
  return run_daemon(std::filesystem::path(args.front()), options);
}

}  // namespace vesk::pty_daemon
