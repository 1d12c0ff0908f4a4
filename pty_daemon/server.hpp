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

// The longest lines a connection may send: its first, which only a hello may be, and any after
// it. The largest request is a write of what one message of the page (64 MiB) or one frame of a
// host's link (32 MiB) carries, with room for its other fields. A longer line ends the connection,
// so that a peer cannot make the daemon hold an endless line.
inline constexpr size_t kMaxHelloLine = 8192;
inline constexpr size_t kMaxRequestLine = (size_t{64} << 20) + 65536;

// What the unfinished lines of all connections may hold together beyond each one's first buffer:
// one line of the largest length, and one more line at a time may go past it. A connection whose
// line does not fit is read no further until others give bytes back; it is never cut off for it.
inline constexpr size_t kSharedLineBytes = kMaxRequestLine;

// Connections not yet through their hello: how many the daemon takes at once (the others wait to
// be accepted), and how long each has to send it before it is refused.
inline constexpr size_t kMaxAwaitingHello = 64;
inline constexpr std::chrono::milliseconds kHelloWait{5000};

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
  // Counted up by the accept loop, down by the client thread once the hello is decided.
  std::atomic<size_t> awaiting_hello{0};
  LineBudget line_budget{kSharedLineBytes};
  std::atomic<bool> shutting_down{false};

  // The client that asked for the shutdown, whose `ok` is written before the process ends.
  std::mutex shutdown_mutex;
  std::shared_ptr<ClientLink> shutdown_client;
};

// Carries out one request for `client`; the reply, or none when the request sent its own
// messages (attach, attachAfter, shutdown).
std::optional<Message> handle_daemon_request(DaemonServer& server, const Request& request,
                                             const std::shared_ptr<ClientLink>& client);

// Serves one accepted connection: handshake, then requests until the connection ends.
void handle_daemon_client(std::shared_ptr<DaemonServer> server, Fd connection);

// Sessions whose program has not ended.
size_t count_running_sessions(DaemonServer& server);

// Ended sessions whose exit still waits to reach a client that was attached (or attaches again
// after the daemon cut it off); they keep the daemon up for a while.
size_t count_undelivered_exits(DaemonServer& server);

}  // namespace vesk::pty_daemon
