// The daemon's shared state, its request handler and the body of one client connection.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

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
// line does not fit is read no further until others give bytes back. A line that has held bytes
// for `kLineHoldLimit` while another connection waits for them is refused, and its connection
// ended, so that a peer that never finishes its line cannot hold another's paste.
inline constexpr size_t kSharedLineBytes = kMaxRequestLine;
inline constexpr std::chrono::milliseconds kLineHoldLimit{5000};

// Connections not yet through their hello, all waited for by the accept loop's thread: how many
// wait at once (a new one takes the place of the oldest, which is refused), and how long each
// has to send it before it is refused.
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
  LineBudget line_budget{kSharedLineBytes, kLineHoldLimit};
  std::atomic<bool> shutting_down{false};

  // The client that asked for the shutdown, whose `ok` is written before the process ends.
  std::mutex shutdown_mutex;
  std::shared_ptr<ClientLink> shutdown_client;
};

// Carries out one request for `client`; the reply, or none when the request sent its own
// messages (attach, attachAfter, shutdown).
std::optional<Message> handle_daemon_request(DaemonServer& server, const Request& request,
                                             const std::shared_ptr<ClientLink>& client);

// The connections accepted and not yet through their hello. They cost no thread: the accept
// loop polls them with its listener and reads what each sent without waiting; a connection whose
// hello carries the token gets a client thread of its own, any other is refused with "not
// allowed: the token is missing or wrong" and closed.
class HelloWaits {
 public:
  explicit HelloWaits(std::shared_ptr<DaemonServer> server) : server_(std::move(server)) {}

  // Takes a new connection: a hello it already sent whole is decided at once; otherwise it waits,
  // in place of the oldest one when `kMaxAwaitingHello` already wait.
  void add(Fd connection);
  // A poll entry for each waiting connection, in their order, appended to `entries`.
  void poll_entries(std::vector<pollfd>& entries) const;
  // After a poll over the entries (`polled`, in the same order): reads those that are ready and
  // decides the hellos now whole, and refuses those whose wait ended.
  void serve(std::span<const pollfd> polled);
  // When the first wait ends; none while no connection waits.
  std::optional<std::chrono::steady_clock::time_point> next_end() const;
  size_t size() const { return waiting_.size(); }

 private:
  struct Waiting {
    Fd fd;
    std::unique_ptr<LineReader> reader;
    std::chrono::steady_clock::time_point end;
  };
  // Reads what the connection sent; true once its hello is decided (the connection handed on or
  // refused).
  bool decide(Waiting& waiting);

  std::shared_ptr<DaemonServer> server_;
  std::deque<Waiting> waiting_;  // the oldest first
};

// Serves one connection whose hello carried the token, read by `reader` (which holds what the
// client sent after it): ok, then requests until the connection ends.
void handle_daemon_client(std::shared_ptr<DaemonServer> server, Fd connection,
                          std::unique_ptr<LineReader> reader);

// Sessions whose program has not ended.
size_t count_running_sessions(DaemonServer& server);

// Ended sessions whose exit still waits to reach a client that was attached (or attaches again
// after the daemon cut it off); they keep the daemon up for a while.
size_t count_undelivered_exits(DaemonServer& server);

}  // namespace vesk::pty_daemon
