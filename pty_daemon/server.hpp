// The daemon's shared state, its request handler and the body of one client connection.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "pty_daemon/client_link.hpp"
#include "pty_daemon/history.hpp"
#include "pty_daemon/protocol.hpp"
#include "pty_daemon/pty_process.hpp"
#include "pty_daemon/session.hpp"

namespace vesk::pty_daemon {

struct DaemonOptions {
  std::string version;  // written to `version`
  // Applied to every session's command before TERM and the request's environment are set.
  std::function<void(SessionCommand&)> prepare_command;
  // How long the daemon stays up while no session runs.
  std::chrono::milliseconds idle_limit{2000};
};

struct DaemonServer {
  DaemonServer(std::string token, DaemonOptions options, std::optional<TerminalHistory> history)
      : token(std::move(token)), options(std::move(options)), history(std::move(history)) {}

  const std::string token;
  const DaemonOptions options;

  std::mutex history_mutex;  // taken alone
  std::optional<TerminalHistory> history;

  std::mutex sessions_mutex;
  std::unordered_map<std::string, std::shared_ptr<DaemonSession>> sessions;

  std::atomic<uint32_t> session_counter{0};
  std::atomic<bool> shutting_down{false};

  // The client that asked for the shutdown, whose `ok` is written before the process ends.
  std::mutex shutdown_mutex;
  std::shared_ptr<ClientLink> shutdown_client;
};

// Carries out one request for `client`; the reply, or none when the request sent its own
// messages (attach, attachAfter, shutdown).
std::optional<Message> handle_daemon_request(DaemonServer& server, const Request& request,
                                             const std::shared_ptr<ClientLink>& client);

// The longest lines a connection may send: its first, which only a hello may be, and any after
// it. The largest request is a write of what one message of the page (64 MiB) or one frame of a
// host's link (32 MiB) carries, with room for its other fields. A longer line ends the connection,
// so that a peer cannot make the daemon hold an endless line.
inline constexpr size_t kMaxHelloLine = 8192;
inline constexpr size_t kMaxRequestLine = (size_t{64} << 20) + 65536;

// Serves one accepted connection: handshake, then requests until the connection ends.
void handle_daemon_client(std::shared_ptr<DaemonServer> server, Fd connection);

// Sessions whose program has not ended.
size_t count_running_sessions(DaemonServer& server);

// Ended sessions whose exit still waits to reach a client that was attached (or attaches again
// after the daemon cut it off); they keep the daemon up for a while.
size_t count_undelivered_exits(DaemonServer& server);

}  // namespace vesk::pty_daemon
