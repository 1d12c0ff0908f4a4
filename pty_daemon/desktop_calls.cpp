#include "pty_daemon/desktop_calls.hpp"

#include <algorithm>
#include <limits>
#include <thread>
#include <type_traits>

#include "core/json/uuid.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/daemon_launch.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/run_daemon.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::pty_daemon {
namespace {

constexpr auto kAttachWait = std::chrono::seconds(5);
constexpr auto kCreateWait = std::chrono::seconds(5);
constexpr auto kReplyWait = std::chrono::seconds(2);
constexpr auto kTakeWait = std::chrono::seconds(2);
constexpr auto kUsageWait = std::chrono::seconds(2);
constexpr auto kLaunchDeadline = std::chrono::seconds(3);
constexpr auto kLaunchPoll = std::chrono::milliseconds(50);

constexpr int kReattachTries = 3;
constexpr auto kReattachPause = std::chrono::milliseconds(50);
constexpr auto kReattachPauseLimit = std::chrono::milliseconds(1000);

// The next pause before asking the daemon again: twice the last one, up to a second.
std::chrono::milliseconds longer(std::chrono::milliseconds pause) {
  return std::min<std::chrono::milliseconds>(pause * 2, kReattachPauseLimit);
}

// Runs `step` on the session until it succeeds; none once the session's holders let it go, or
// when the daemon is gone or refuses (three failures that are not a late answer). A daemon that
// answers late is asked again for as long as its process lives, after pauses that grow to a
// second. `pause_first` waits before the first try.
template <class Step>
auto ask_while_daemon_lives(const std::filesystem::path& folder,
                            const std::weak_ptr<AttachedSession>& held, bool pause_first,
                            Step step) -> std::optional<std::invoke_result_t<Step, AttachedSession&>> {
  std::chrono::milliseconds pause = kReattachPause;
  int failures = 0;
  for (bool pausing = pause_first;; pausing = true) {
    if (pausing) {
      std::this_thread::sleep_for(pause);
      pause = longer(pause);
    }
    const std::shared_ptr<AttachedSession> session = held.lock();
    if (!session) return std::nullopt;
    try {
      return step(*session);
    } catch (const DaemonError& e) {
      if (!daemon_answers_late(folder, e) && ++failures >= kReattachTries) return std::nullopt;
    }
  }
}

// A new link to the session asking for the output after `last`, in place of the session's link;
// its messages, or none when the daemon is gone or the session's holders let it go.
std::optional<Receiver<Message>> reattach(const std::filesystem::path& folder,
                                          const std::weak_ptr<AttachedSession>& held, uint32_t last,
                                          bool pause_first) {
  return ask_while_daemon_lives(folder, held, pause_first, [&](AttachedSession& session) {
    auto [link, messages] = open_daemon_link(folder);
    write_daemon_request(link, request::AttachAfter{session.id, last});
    session.replace(std::move(link));
    return std::move(messages);
  });
}

// The session's whole screen from a new snapshot, for a reader whose backlog was dropped; none
// when the daemon is gone or no longer has the session, or the session's holders let it go.
std::optional<OutputChunk> fresh_screen(const std::filesystem::path& folder,
                                        const std::weak_ptr<AttachedSession>& held) {
  return ask_while_daemon_lives(folder, held, false, [&](AttachedSession& session) {
    message::Snapshot fresh = daemon_snapshot(folder, session.id);
    std::string screen(kScreenReset);
    screen += fresh.data;
    return OutputChunk{fresh.last_seq, std::move(screen), ChunkKind::Screen};
  });
}

// A link for the session's requests, whose reader pairs the daemon's answers with the requests
// and tells `refusals` the answers to writes. Throws `DaemonError`.
RequestLink open_request_link(const std::filesystem::path& folder,
                              const std::shared_ptr<WriteRefusals>& refusals) {
  for (std::chrono::milliseconds pause = kReattachPause;; pause = longer(pause)) {
    try {
      DaemonLink link = connect_daemon(folder);
      auto awaited = std::make_shared<AwaitedAnswers>(refusals);
      spawn_link_watch(link, [awaited](Message answer) {
        // The fell-behind notice answers no request; nothing follows it.
        if (const std::string* error = error_text(answer); error && *error == kFellBehind) return;
        bool write = false;
        {
          std::lock_guard lock(awaited->mutex);
          if (awaited->writes.empty()) return;
          write = awaited->writes.front();
          awaited->writes.pop_front();
        }
        if (write) awaited->refusals->answered(answer);
      });
      return RequestLink{std::move(link), std::move(awaited)};
    } catch (const DaemonError& e) {
      if (!daemon_answers_late(folder, e)) throw;
    }
    std::this_thread::sleep_for(pause);
  }
}

// Sends one request on a request link; its answer is awaited there.
void send_on(RequestLink& requests, const Request& request) {
  {
    std::lock_guard lock(requests.awaited->mutex);
    requests.awaited->writes.push_back(std::holds_alternative<request::Write>(request));
  }
  write_daemon_request(requests.link, request);
}

// Moves an attached session's messages into its output and exit channels. The daemon cuts off a
// link that does not keep up (after "terminal daemon client fell behind", or by closing it when a
// write to it stalls): whenever the link ends without the session's exit, a new link attaches
// again after `last`, the number of the last batch passed on (after a pause when the link ended
// before it brought anything). The attachment is lost only when the daemon is gone or no longer
// has the session. The session is held weakly: once its holders let it go, its link closes and
// the pump ends.
void pump_attached_output(std::filesystem::path folder, std::weak_ptr<AttachedSession> session,
                          Receiver<Message> messages,
                          std::shared_ptr<AttachedOutput::State> output,
                          Sender<std::optional<int32_t>> exit, uint32_t last) {
  name_this_thread("daemon-attach");
  bool heard = true;
  for (;;) {
    std::optional<Message> message = messages.recv();
    if (!message) {
      std::optional<Receiver<Message>> fresh = reattach(folder, session, last, !heard);
      if (!fresh) break;
      messages = std::move(*fresh);
      heard = false;
      if (!output->push(OutputChunk{last, {}, ChunkKind::Resumed})) break;
      continue;
    }
    heard = true;
    if (auto* out = std::get_if<message::Output>(&*message)) {
      last = out->seq;
      if (!output->push(OutputChunk{out->seq, std::move(out->data), ChunkKind::Output})) break;
    } else if (auto* snap = std::get_if<message::Snapshot>(&*message)) {
      // Attached again where the daemon no longer had the batches after `last`.
      last = snap->last_seq;
      std::string screen(kScreenReset);
      screen += snap->data;
      if (!output->push(OutputChunk{last, std::move(screen), ChunkKind::Screen})) break;
    } else if (auto* ended = std::get_if<message::Exit>(&*message)) {
      output->close();
      exit.send(ended->code);
      return;
    } else if (const std::string* error = error_text(*message)) {
      // The fell-behind notice is the link's last message; any other error answers an attach
      // again: the session is gone from the daemon.
      if (*error != kFellBehind) break;
    }
  }
  // The exit channel closes without an exit.
  output->close();
}

}  // namespace

void write_daemon_request(const DaemonLink& link, const Request& request) {
  write_request_line(link, request);
}

bool daemon_answers_late(const std::filesystem::path& folder, const DaemonError& failure) {
  return failure.kind() == DaemonError::Kind::TimedOut && lock_daemon_folder(folder);
}

void WriteRefusals::listen(std::function<void(std::string)> told) {
  std::lock_guard lock(mutex_);
  told_ = std::move(told);
}

void WriteRefusals::answered(const Message& answer) {
  std::function<void(std::string)> told;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    const std::string* error = error_text(answer);
    if (error == nullptr) {
      refusing_ = false;
      return;
    }
    if (refusing_) return;
    refusing_ = true;
    told = told_;
    text = *error;
  }
  if (told) told(std::move(text));
}

void AttachedSession::send(const Request& request) {
  std::lock_guard guard(lock);
  if (requests) {
    try {
      send_on(*requests, request);
      return;
    } catch (const DaemonError&) {
      // The daemon ended that link, or went away: a new link is tried once.
      requests.reset();
    }
  }
  requests = open_request_link(folder, refusals);
  send_on(*requests, request);
}

std::pair<DaemonLink, Receiver<Message>> open_daemon_link(const std::filesystem::path& folder) {
  DaemonLink link = connect_daemon(folder);
  Receiver<Message> messages = spawn_link_reader(link);
  return {std::move(link), std::move(messages)};
}

namespace {

// The next message within `wait`, or the reason there is none.
Message await_reply(Receiver<Message>& messages, std::chrono::milliseconds wait) {
  Message message;
  const RecvStatus status = messages.recv_for(wait, message);
  if (status == RecvStatus::TimedOut) {
    throw DaemonError(DaemonError::Kind::TimedOut,
                      "the daemon did not answer: timed out waiting on channel");
  }
  if (status == RecvStatus::Disconnected) {
    throw DaemonError(DaemonError::Kind::UnexpectedEof,
                      "the daemon did not answer: channel is empty and sending half is closed");
  }
  return message;
}

DaemonError unexpected_reply(const Message& message) {
  return DaemonError(DaemonError::Kind::InvalidData, "the daemon answered " + render_message(message));
}

// The snapshot of `id` on an open link, skipping other messages.
message::Snapshot await_snapshot(const DaemonLink& link, Receiver<Message>& messages,
                                 const std::string& id) {
  write_daemon_request(link, request::Attach{id});
  for (;;) {
    Message message = await_reply(messages, kAttachWait);
    if (auto* snap = std::get_if<message::Snapshot>(&message)) return std::move(*snap);
    if (const std::string* error = error_text(message)) {
      throw DaemonError(DaemonError::Kind::Refused, *error);
    }
  }
}

request::Create create_request(const std::string& id, const SessionStart& start, bool outside) {
  request::Create create;
  create.id = id;
  create.cwd = start.cwd;
  create.program = start.program;
  create.args = start.args;
  create.env.emplace_back("COLORTERM", "truecolor");
  create.env.emplace_back("TERM_PROGRAM", "vesk-ide");
  for (const auto& [name, value] : start.env) create.env.emplace_back(name, value);
  create.cols = start.cols;
  create.rows = start.rows;
  create.outside_app = outside;
  return create;
}

// Retries `step` every 50 ms until it succeeds or 3 seconds have passed; the last failure then.
template <class Step>
auto retry_after_launch(Step step) {
  const auto deadline = std::chrono::steady_clock::now() + kLaunchDeadline;
  for (;;) {
    try {
      return step();
    } catch (const DaemonError&) {
      if (std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(kLaunchPoll);
  }
}

void launch_for(DaemonHost& host) {
  if (!host.program) {
    throw DaemonError(DaemonError::Kind::NotFound, "no program to start the daemon with");
  }
  launch_daemon_program(*host.program, host.folder);
}

}  // namespace

AttachedOutput::~AttachedOutput() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->reader_gone = true;
  state_->items.clear();
  state_->bytes = 0;
}

bool AttachedOutput::State::push(OutputChunk chunk) {
  std::lock_guard lock(mutex);
  if (reader_gone) return false;
  if (chunk.kind != ChunkKind::Resumed && !items.empty() && bytes + chunk.data.size() > limit) {
    std::erase_if(items, [](const OutputChunk& item) { return item.kind != ChunkKind::Resumed; });
    bytes = 0;
    stale = true;
    ++dropped;
  }
  bytes += chunk.data.size();
  items.push_back(std::move(chunk));
  ready.notify_one();
  return true;
}

void AttachedOutput::State::close() {
  std::lock_guard lock(mutex);
  closed = true;
  ready.notify_all();
}

RecvStatus AttachedOutput::recv_for(std::chrono::milliseconds timeout, OutputChunk& out) {
  State& s = *state_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(s.mutex);
  for (;;) {
    const auto ready = [&] { return s.stale || !s.items.empty() || s.closed; };
    if (!s.ready.wait_until(lock, deadline, ready)) return RecvStatus::TimedOut;
    if (s.stale) {
      s.stale = false;
      lock.unlock();
      std::optional<OutputChunk> screen = s.fresh_screen ? s.fresh_screen() : std::nullopt;
      lock.lock();
      // The daemon is gone or no longer has the session: what is queued goes on, and the end of
      // the session's link tells the loss.
      if (!screen) continue;
      s.floor = screen->seq;
      out = std::move(*screen);
      return RecvStatus::Item;
    }
    if (s.items.empty()) return RecvStatus::Disconnected;
    OutputChunk chunk = std::move(s.items.front());
    s.items.pop_front();
    s.bytes -= chunk.data.size();
    // Output the fresh screen holds already.
    if (chunk.kind != ChunkKind::Resumed && s.floor && chunk.seq <= *s.floor) continue;
    out = std::move(chunk);
    return RecvStatus::Item;
  }
}

std::optional<OutputChunk> AttachedOutput::recv() {
  OutputChunk chunk;
  for (;;) {
    switch (recv_for(std::chrono::hours(24), chunk)) {
      case RecvStatus::Item: return chunk;
      case RecvStatus::Disconnected: return std::nullopt;
      case RecvStatus::TimedOut: break;
    }
  }
}

DaemonAttachment attach_on_link(const std::filesystem::path& folder, DaemonLink link,
                                Receiver<Message> messages, const std::string& id, uint16_t cols,
                                uint16_t rows, size_t output_limit) {
  message::Snapshot snapshot = await_snapshot(link, messages, id);
  auto session = std::make_shared<AttachedSession>(folder, id, std::move(link));
  try {
    session->requests = open_request_link(folder, session->refusals);
  } catch (const DaemonError&) {
    // Opened at the first request instead.
  }
  auto output = std::make_shared<AttachedOutput::State>(
      output_limit, [folder, held = std::weak_ptr<AttachedSession>(session)] {
        return fresh_screen(folder, held);
      });
  auto [exit_tx, exit_rx] = make_channel<std::optional<int32_t>>();
  // What the session printed before: a screen, not new output, which begins with its reset as
  // every screen does (a page that shows something already draws it in place of that).
  if (!snapshot.data.empty()) {
    std::string screen(kScreenReset);
    screen += snapshot.data;
    output->push(OutputChunk{snapshot.last_seq, std::move(screen), ChunkKind::Screen});
  }
  std::thread(pump_attached_output, folder, std::weak_ptr<AttachedSession>(session),
              std::move(messages), output,
              std::move(exit_tx), snapshot.last_seq)
      .detach();
  auto size = std::make_shared<SessionSize>();
  size->session = session;
  const bool sized = snapshot.cols > 0 && snapshot.rows > 0;
  size->cols = sized ? snapshot.cols : cols;
  size->rows = sized ? snapshot.rows : rows;
  return DaemonAttachment{snapshot.pid, size, AttachedOutput(output), session, session,
                          std::move(exit_rx)};
}

DaemonAttachment attach_daemon_session(const std::filesystem::path& folder, const std::string& id,
                                       uint16_t cols, uint16_t rows, size_t output_limit) {
  auto [link, messages] = open_daemon_link(folder);
  return attach_on_link(folder, std::move(link), std::move(messages), id, cols, rows,
                        output_limit);
}

message::Snapshot daemon_snapshot(const std::filesystem::path& folder, const std::string& id) {
  auto [link, messages] = open_daemon_link(folder);
  return await_snapshot(link, messages, id);
}

DaemonAttachment spawn_daemon_session(const std::filesystem::path& folder, const std::string& id,
                                      const SessionStart& start) {
  auto [link, messages] = open_daemon_link(folder);
  write_daemon_request(link, create_request(id, start, false));
  Message reply = await_reply(messages, kCreateWait);
  if (std::holds_alternative<message::Created>(reply)) {
    return attach_on_link(folder, std::move(link), std::move(messages), id, start.cols,
                          start.rows);
  }
  if (const std::string* error = error_text(reply)) {
    throw DaemonError(DaemonError::Kind::Refused, *error);
  }
  throw unexpected_reply(reply);
}

std::optional<DaemonAttachment> open_daemon_session(DaemonHost& host, const std::string& id,
                                                    const SessionStart& start) {
  if (!host.daemon_enabled()) return std::nullopt;
  std::optional<DaemonAttachment> attached;
  try {
    attached = spawn_daemon_session(host.folder, id, start);
  } catch (const DaemonError&) {
    try {
      launch_for(host);
      attached = retry_after_launch([&] { return spawn_daemon_session(host.folder, id, start); });
    } catch (const DaemonError&) {
      // The caller runs the session itself; the state query tells whether the daemon answers.
    }
  }
  host.record_start(attached ? StartOutcome::Succeeded : StartOutcome::Failed);
  return attached;
}

std::string start_outside_session(DaemonHost& host, const std::string& cwd,
                                  const std::string& shell, const std::vector<std::string>& args,
                                  const std::optional<std::string>& command) {
  try {
    connect_daemon(host.folder);
  } catch (const DaemonError&) {
    launch_for(host);
    try {
      retry_after_launch([&] { return connect_daemon(host.folder); });
    } catch (const DaemonError&) {
      throw DaemonError(DaemonError::Kind::TimedOut, "the daemon did not start");
    }
  }
  const std::string id = core::json::Uuid::v4().to_string();
  SessionStart start;
  start.cwd = cwd;
  start.program = shell;
  start.args = args;
  start.env = {{"VESK_SESSION_ID", id}, {"VESK_PTY_DAEMON_DIR", host.folder.string()}};
  auto [link, messages] = open_daemon_link(host.folder);
  write_daemon_request(link, create_request(id, start, true));
  Message reply = await_reply(messages, kReplyWait);
  if (const std::string* error = error_text(reply)) {
    throw DaemonError(DaemonError::Kind::Refused, *error);
  }
  if (!std::holds_alternative<message::Created>(reply)) throw unexpected_reply(reply);
  if (command) write_daemon_request(link, request::Write{id, *command + "\r"});
  return id;
}

std::optional<std::vector<std::string>> list_daemon_sessions(DaemonHost& host) {
  try {
    auto [link, messages] = open_daemon_link(host.folder);
    write_daemon_request(link, request::List{});
    for (;;) {
      Message message = await_reply(messages, kReplyWait);
      if (auto* sessions = std::get_if<message::Sessions>(&message)) return std::move(sessions->ids);
    }
  } catch (const DaemonError&) {
    return std::nullopt;
  }
}

std::optional<std::vector<OutsideSession>> list_outside_sessions(DaemonHost& host) {
  try {
    auto [link, messages] = open_daemon_link(host.folder);
    write_daemon_request(link, request::Outside{});
    for (;;) {
      Message message = await_reply(messages, kReplyWait);
      if (auto* outside = std::get_if<message::Outside>(&message)) return std::move(outside->sessions);
      if (error_text(message)) return std::nullopt;
    }
  } catch (const DaemonError&) {
    return std::nullopt;
  }
}

bool adopt_outside_session(DaemonHost& host, const std::string& id) {
  try {
    auto [link, messages] = open_daemon_link(host.folder);
    write_daemon_request(link, request::Adopt{id});
    for (;;) {
      Message message = await_reply(messages, kReplyWait);
      if (std::holds_alternative<message::Ok>(message)) return true;
      if (error_text(message)) return false;
    }
  } catch (const DaemonError&) {
    return false;
  }
}

void kill_daemon_sessions(DaemonHost& host, const std::vector<std::string>& ids) {
  try {
    DaemonLink link = connect_daemon(host.folder);
    for (const std::string& id : ids) {
      try {
        write_daemon_request(link, request::Kill{id});
      } catch (const DaemonError&) {
      }
    }
  } catch (const DaemonError&) {
  }
}

std::optional<std::string> send_daemon_request(DaemonHost& host, const Request& request) {
  try {
    auto [link, messages] = open_daemon_link(host.folder);
    write_daemon_request(link, request);
    Message reply = await_reply(messages, kReplyWait);
    if (std::holds_alternative<message::Ok>(reply)) return std::nullopt;
    if (const std::string* error = error_text(reply)) return *error;
    return "the daemon answered " + render_message(reply);
  } catch (const DaemonError& e) {
    return e.system_text();
  }
}

bool daemon_version_is_current(const DaemonHost& host) {
  try {
    return read_whole_file(host.folder / kVersionFile) == desktop_daemon_options().version;
  } catch (const DaemonError&) {
    return false;
  }
}

void shutdown_daemon(DaemonHost& host) {
  try {
    DaemonLink link = connect_daemon(host.folder);
    try {
      write_daemon_request(link, request::Shutdown{});
    } catch (const DaemonError&) {
    }
  } catch (const DaemonError&) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kLaunchDeadline;
  while (lock_daemon_folder(host.folder) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kLaunchPoll);
  }
}

std::vector<PendingEvent> take_pending_events(const std::filesystem::path& folder,
                                              const std::string& session) {
  try {
    auto [link, messages] = open_daemon_link(folder);
    write_daemon_request(link, request::Take{session});
    for (;;) {
      Message message;
      if (messages.recv_for(kTakeWait, message) != RecvStatus::Item) return {};
      if (auto* events = std::get_if<message::Events>(&message)) return std::move(events->events);
      if (error_text(message)) return {};
    }
  } catch (const DaemonError&) {
    return {};
  }
}

ProbeOutcome probe_daemon(DaemonHost& host) {
  std::lock_guard lock(host.mutex);
  if (!host.last_start) return ProbeOutcome::Untried;
  try {
    connect_daemon(host.folder);
    return ProbeOutcome::Reachable;
  } catch (const DaemonError&) {
    return ProbeOutcome::Unreachable;
  }
}

std::optional<DaemonUsageTotals> read_daemon_usage(const std::filesystem::path& folder) {
  try {
    return query_daemon_usage(folder, kUsageWait);
  } catch (const DaemonError&) {
    return std::nullopt;
  }
}

std::optional<uint32_t> daemon_memory_mib(DaemonHost* host) {
  if (host == nullptr) return std::nullopt;
  const auto usage = read_daemon_usage(host->folder);
  if (!usage) return std::nullopt;
  const uint64_t mib = usage->memory_kib / 1024;
  return mib > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(mib);
}

}  // namespace vesk::pty_daemon
