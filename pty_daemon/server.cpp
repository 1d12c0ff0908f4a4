#include "pty_daemon/server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>
#include <type_traits>

#include "core/files/text.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/job_control.hpp"
#include "pty_daemon/process_table.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::pty_daemon {
namespace {

constexpr const char* kNotAllowed = "not allowed: the token is missing or wrong";
constexpr const char* kNoDatabase = "the daemon's database is unavailable";
// How long the answer to an over-long line may take to reach its client.
constexpr auto kOverLongAnswerWait = std::chrono::seconds(2);

Message error_message(std::string text) { return message::Error{std::move(text)}; }

// Tells a connection that did not give the token in time that it is not let in. The line fits the
// room of a socket nothing was written to, so the send does not wait.
void refuse_hello(int fd) {
  static const std::string line = serialize_daemon_message(message::Error{kNotAllowed}) + "\n";
  ::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::shared_ptr<DaemonSession> find_session(DaemonServer& server, const std::string& id) {
  std::lock_guard lock(server.sessions_mutex);
  const auto it = server.sessions.find(id);
  return it == server.sessions.end() ? nullptr : it->second;
}

bool is_running(DaemonSession& session) {
  std::lock_guard lock(session.output_mutex);
  return session.output.running();
}

// Runs `work` on the history database under the history lock; the reply, or the database's error.
template <class Work>
Message with_history(DaemonServer& server, Work work) {
  std::lock_guard lock(server.history_mutex);
  if (!server.history) return error_message(kNoDatabase);
  try {
    return work(*server.history);
  } catch (const DaemonError& e) {
    return error_message(e.what());
  }
}

Message create_session(DaemonServer& server, const request::Create& req) {
  const std::string id = req.id.empty() ? "s" + std::to_string(++server.session_counter) : req.id;
  const std::string exists = "session " + id + " already exists";
  {
    std::lock_guard lock(server.sessions_mutex);
    if (server.sessions.contains(id)) return error_message(exists);
  }
  if (req.cols == 0 || req.rows == 0) return error_message("size must be above zero");
  struct stat st {};
  if (core::files::has_nul(req.cwd) || ::stat(req.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return error_message("not a folder: " + req.cwd);
  }
  SessionCommand command = SessionCommand::with_current_environment();
  command.program = req.program;
  command.args = req.args;
  command.cwd = req.cwd;
  if (server.options.prepare_command) server.options.prepare_command(command);
  command.set_env("TERM", "xterm-256color");
  for (const auto& [name, value] : req.env) command.set_env(name, value);
  std::shared_ptr<DaemonSession> session;
  try {
    session = std::make_shared<DaemonSession>(id, spawn_pty_child(command, req.cols, req.rows),
                                              req.cols, req.rows);
  } catch (const DaemonError& e) {
    return error_message(e.system_text());
  }
  try {
    session->start_threads(session);
  } catch (const std::system_error& e) {
    // No thread to spare: the program must not run unreachable, and the daemon goes on.
    hang_up_session(session);
    return error_message(e.code().message());
  }
  bool inserted;
  {
    std::lock_guard lock(server.sessions_mutex);
    inserted = server.sessions.emplace(id, session).second;
  }
  if (!inserted) {
    // Another create took the same id meanwhile: this one's program must not run unreachable.
    hang_up_session(session);
    return error_message(exists);
  }
  if (req.outside_app) {
    std::lock_guard lock(server.history_mutex);
    if (server.history) {
      try {
        upsert_outside_session(*server.history, id, req.cwd, req.program);
      } catch (const DaemonError&) {
      }
    }
  }
  return message::Created{id, session->pid};
}

Message measure_usage(DaemonServer& server) {
  std::vector<std::pair<std::string, std::optional<uint32_t>>> running;
  {
    std::lock_guard lock(server.sessions_mutex);
    for (const auto& [id, session] : server.sessions) {
      if (is_running(*session)) running.emplace_back(id, session->pid);
    }
  }
  std::vector<uint32_t> leaders;
  for (const auto& [id, pid] : running) {
    if (pid) leaders.push_back(*pid);
  }
  const ProcessTable table = read_session_processes(leaders);
  const ChildrenMap children = children_of(table);
  message::Usage usage;
  for (const auto& [id, pid] : running) {
    SessionUsage entry{id, 0, 0};
    if (pid) {
      const auto [bytes, millis] = sum_process_tree_usage(table, children, *pid);
      entry.memory_kib = bytes / 1024;
      entry.cpu_millis = millis;
    }
    usage.sessions.push_back(std::move(entry));
  }
  return usage;
}

Message list_outside(DaemonServer& server) {
  std::vector<OutsideSession> rows;
  {
    std::lock_guard lock(server.history_mutex);
    if (!server.history) return message::Outside{};
    try {
      rows = list_outside_rows(*server.history);
    } catch (const DaemonError&) {
      return message::Outside{};
    }
  }
  message::Outside kept;
  for (OutsideSession& row : rows) {
    const auto session = find_session(server, row.id);
    if (session && is_running(*session)) {
      kept.sessions.push_back(std::move(row));
      continue;
    }
    std::lock_guard lock(server.history_mutex);
    try {
      delete_outside_session(*server.history, row.id);
    } catch (const DaemonError&) {
    }
  }
  return kept;
}

// Empties the table and hangs up every session; the daemon's end finishes off what ignores it.
void hang_up_all(DaemonServer& server) {
  std::unordered_map<std::string, std::shared_ptr<DaemonSession>> sessions;
  {
    std::lock_guard lock(server.sessions_mutex);
    sessions.swap(server.sessions);
  }
  for (const auto& [id, session] : sessions) hang_up_session(session);
}

}  // namespace

std::optional<Message> handle_daemon_request(DaemonServer& server, const Request& request,
                                             const std::shared_ptr<ClientLink>& client) {
  using R = std::optional<Message>;
  return std::visit(
      [&](const auto& req) -> R {
        using T = std::decay_t<decltype(req)>;
        if constexpr (std::is_same_v<T, request::Hello>) {
          return message::Ok{};
        } else if constexpr (std::is_same_v<T, request::Create>) {
          return create_session(server, req);
        } else if constexpr (std::is_same_v<T, request::List>) {
          message::Sessions list;
          std::lock_guard lock(server.sessions_mutex);
          for (const auto& [id, session] : server.sessions) list.ids.push_back(id);
          return list;
        } else if constexpr (std::is_same_v<T, request::Event>) {
          return with_history(server, [&](TerminalHistory& h) -> Message {
            record_pending_event(h, req.session, req.harness, req.payload);
            return message::Ok{};
          });
        } else if constexpr (std::is_same_v<T, request::Take>) {
          return with_history(server, [&](TerminalHistory& h) -> Message {
            return message::Events{take_session_events(h, req.session)};
          });
        } else if constexpr (std::is_same_v<T, request::Adopt>) {
          return with_history(server, [&](TerminalHistory& h) -> Message {
            delete_outside_session(h, req.session);
            return message::Ok{};
          });
        } else if constexpr (std::is_same_v<T, request::Outside>) {
          return list_outside(server);
        } else if constexpr (std::is_same_v<T, request::Usage>) {
          return measure_usage(server);
        } else if constexpr (std::is_same_v<T, request::Shutdown>) {
          hang_up_all(server);
          // The daemon is marked as stopping before the answer leaves, so that a client that
          // connects once it has the answer is not let in; the accept loop takes the asker under
          // the same lock, so the answer is queued by then and the loop waits for it to be written.
          {
            std::lock_guard lock(server.shutdown_mutex);
            server.shutting_down = true;
            server.shutdown_client = client;
            client->send(message::Ok{});
          }
          return std::nullopt;
        } else {
          // Every other request names a session.
          const auto session = find_session(server, req.id);
          if (!session) return error_message("no session " + req.id);
          if constexpr (std::is_same_v<T, request::Write>) {
            if (!is_running(*session)) return error_message("the session has ended");
            wake_session(*session);
            if (auto failure = write_session_input(*session, req.data)) {
              return error_message(std::move(*failure));
            }
            return message::Ok{};
          } else if constexpr (std::is_same_v<T, request::Resize>) {
            if (req.cols == 0 || req.rows == 0) return error_message("size must be above zero");
            try {
              resize_session(*session, req.cols, req.rows);
            } catch (const DaemonError& e) {
              return error_message(e.system_text());
            }
            return message::Ok{};
          } else if constexpr (std::is_same_v<T, request::Attach>) {
            wake_session(*session);
            attach_client(*session, client);
            return std::nullopt;
          } else if constexpr (std::is_same_v<T, request::AttachAfter>) {
            wake_session(*session);
            replay_after(*session, client, req.after_seq);
            return std::nullopt;
          } else if constexpr (std::is_same_v<T, request::Kill>) {
            hang_up_session(session);
            std::lock_guard lock(server.sessions_mutex);
            server.sessions.erase(req.id);
            return message::Ok{};
          } else if constexpr (std::is_same_v<T, request::Foreground>) {
            std::lock_guard lock(session->terminal_mutex);
            const auto group = terminal_foreground_group(session->master());
            return message::Foreground{req.id, group ? std::optional<int32_t>(*group) : std::nullopt};
          } else if constexpr (std::is_same_v<T, request::Hibernate>) {
            if (auto failure = hibernate_session(*session)) return error_message(std::move(*failure));
            return message::Ok{};
          } else {
            static_assert(std::is_same_v<T, request::Wake>);
            wake_session(*session);
            return message::Ok{};
          }
        }
      },
      static_cast<const Request::variant&>(request));
}

void HelloWaits::add(Fd connection) {
  Waiting waiting{std::move(connection), nullptr, std::chrono::steady_clock::now() + kHelloWait};
  waiting.reader = std::make_unique<LineReader>(waiting.fd.get());
  waiting.reader->limit_lines(kMaxHelloLine);
  if (decide(waiting)) return;
  if (waiting_.size() >= kMaxAwaitingHello) {
    refuse_hello(waiting_.front().fd.get());
    waiting_.pop_front();
  }
  waiting_.push_back(std::move(waiting));
}

void HelloWaits::poll_entries(std::vector<pollfd>& entries) const {
  for (const Waiting& waiting : waiting_) entries.push_back({waiting.fd.get(), POLLIN, 0});
}

void HelloWaits::serve(std::span<const pollfd> polled) {
  const auto now = std::chrono::steady_clock::now();
  std::deque<Waiting> still;
  for (size_t i = 0; i < waiting_.size(); ++i) {
    Waiting& waiting = waiting_[i];
    if (i < polled.size() && polled[i].revents != 0 && decide(waiting)) continue;
    if (now >= waiting.end) {
      refuse_hello(waiting.fd.get());
      continue;
    }
    still.push_back(std::move(waiting));
  }
  waiting_.swap(still);
}

std::optional<std::chrono::steady_clock::time_point> HelloWaits::next_end() const {
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front().end;
}

bool HelloWaits::decide(Waiting& waiting) {
  // Only what has arrived is read: the thread waits for every connection at once.
  waiting.reader->wait_until(std::chrono::steady_clock::now());
  std::string_view line;
  const LineReader::Status status = waiting.reader->next(line);
  if (status == LineReader::Status::Failed && waiting.reader->timed_out()) return false;
  bool allowed = false;
  if (status == LineReader::Status::Line) {
    try {
      const Request first = parse_daemon_request(line);
      if (const auto* hello = std::get_if<request::Hello>(&first)) {
        allowed = tokens_equal(hello->token, server_->token);
      }
    } catch (const json::Error&) {
    }
  }
  if (!allowed) {
    refuse_hello(waiting.fd.get());
  } else if (!server_->shutting_down) {
    // Once a shutdown was asked nobody is let in: the connection just closes.
    try {
      std::thread(handle_daemon_client, server_, std::move(waiting.fd), std::move(waiting.reader))
          .detach();
    } catch (const std::system_error&) {
      // No thread to spare: this connection closes, and the daemon goes on.
    }
  }
  return true;
}

void handle_daemon_client(std::shared_ptr<DaemonServer> server, Fd fd,
                          std::unique_ptr<LineReader> reader) {
  name_this_thread("pty-client");
  const auto connection = std::make_shared<Connection>(std::move(fd));
  std::shared_ptr<ClientLink> link;
  try {
    link = ClientLink::start(connection);
  } catch (const std::system_error&) {
    // No thread to spare for its writer: this client's connection closes, and the daemon goes on.
    return;
  }
  if (!link->send(message::Ok{})) return;
  reader->wait_until(std::nullopt);
  reader->limit_lines(kMaxRequestLine);
  reader->share_budget(server->line_budget);
  // A client the daemon cut off still has its requests carried out, their answers dropped, until
  // its connection ends (the writer ends it after the last queued message): a key it typed
  // meanwhile reaches the program, and one sent after the end fails on the client's side.
  std::string_view line;
  for (LineReader::Status status; (status = reader->next(line)) == LineReader::Status::Line ||
                                  status == LineReader::Status::NotUtf8;) {
    // Every line gets one answer, so that a client can pair answers with its requests in order.
    if (status == LineReader::Status::NotUtf8) {
      link->send(message::Error{"not a request: the line is not valid UTF-8"});
      continue;
    }
    std::optional<Request> request;
    try {
      request = parse_daemon_request(line);
    } catch (const json::Error& e) {
      link->send(message::Error{std::string("not a request: ") + e.message()});
      continue;
    }
    std::optional<Message> reply = handle_daemon_request(*server, *request, link);
    if (reply) link->send(std::move(*reply));
  }
  if (reader->too_long() || reader->given_up()) {
    // The sessions it is attached to hold the link: the connection is ended here, after the
    // answer went out or the client took too long to read it.
    link->send(message::Error{reader->too_long()
                                  ? "not a request: the line is longer than " +
                                        std::to_string(kMaxRequestLine) + " bytes"
                                  : "not a request: the line was not finished within " +
                                        std::to_string(kLineHoldLimit.count() / 1000) +
                                        " seconds while other clients waited"});
    // Its bytes go back first, to the connections that may wait for them.
    reader.reset();
    link->close();
    link->wait_written(std::chrono::steady_clock::now() + kOverLongAnswerWait);
    connection->shut_down();
  }
}

size_t count_running_sessions(DaemonServer& server) {
  std::lock_guard lock(server.sessions_mutex);
  size_t running = 0;
  for (const auto& [id, session] : server.sessions) running += is_running(*session) ? 1 : 0;
  return running;
}

size_t count_undelivered_exits(DaemonServer& server) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(server.sessions_mutex);
  size_t waiting = 0;
  for (const auto& [id, session] : server.sessions) {
    std::lock_guard output(session->output_mutex);
    waiting += exit_awaits_delivery(session->output, now) ? 1 : 0;
  }
  return waiting;
}

}  // namespace vesk::pty_daemon
