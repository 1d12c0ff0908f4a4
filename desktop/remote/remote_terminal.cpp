#include "desktop/remote/remote_terminal.hpp"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <variant>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "desktop/log/log.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/remote/server_streams.hpp"

namespace vesk::desktop::remote {

namespace {

using namespace std::chrono_literals;
namespace event = rpc::event;
namespace message = rpc::message;

constexpr auto kRetryPause = 500ms;
constexpr auto kEventWait = 250ms;

struct ExitOutcome {
  std::optional<int32_t> code;
  std::string error;  // without a code: why
};

}  // namespace

struct RemotePtyState {
  std::string session;
  std::shared_ptr<HostServerEntry> entry;
  std::shared_ptr<core::agents::HubState> hub;
  std::optional<uint32_t> pid;
  std::atomic<uint32_t> tools_in_flight{0};
  std::atomic<bool> ended{false};

  BoundedQueue<RemotePiece> output{kRemoteOutputChunks};
  BoundedQueue<ExitOutcome> exit{1};

  mutable std::mutex mutex;  // guards what follows
  std::deque<std::string> pending_input;
  std::shared_ptr<Connection> connection;
  uint32_t channel = 0;
  uint16_t cols = 0;
  uint16_t rows = 0;
  uint32_t last_seq = 0;
  bool kill_requested = false;

  // The pump stops: the entry was closed or the reader let go.
  bool stopping() const { return entry->closed.load() || output.closed(); }
};

namespace {

void finish(RemotePtyState& state, ExitOutcome outcome) {
  {
    std::lock_guard guard(state.mutex);
    state.connection.reset();
  }
  state.ended = true;
  state.exit.try_push(std::move(outcome));
  state.exit.close();
}

// Waits `pause`, waking early when the pump has to stop.
void pause_unless_stopping(const RemotePtyState& state, std::chrono::milliseconds pause) {
  const auto end = Clock::now() + pause;
  while (!state.stopping() && Clock::now() < end) std::this_thread::sleep_for(20ms);
}

void run_agent_tool_call(std::shared_ptr<RemotePtyState> state,
                         std::shared_ptr<Connection> connection, uint32_t channel,
                         event::AgentTool call) {
  core::json::Value result;
  if (!call.tool.starts_with("vesk_") && !call.tool.starts_with("browser_")) {
    // A tool of no one here: the call was counted like any other and is answered at once.
    result = agent_tool_reply("This tool is unavailable to agent terminals.");
  } else if (!state->hub) {
    result = agent_tool_reply("The hook hub is not running.");
  } else {
    try {
      auto answer = state->hub->call_tool(state->session, "", call.tool, call.arguments);
      if (auto* value = std::get_if<core::json::Value>(&answer)) {
        result = std::move(*value);
      } else {
        result = agent_tool_reply(std::get<core::agents::HubRefusal>(answer) ==
                                          core::agents::HubRefusal::NotFound
                                      ? "The session is not registered with the hook hub."
                                      : "The hook hub cannot run tools now.");
      }
    } catch (const std::exception& error) {
      result = agent_tool_reply(core::error_message(error));
    }
  }
  --state->tools_in_flight;
  if (!connection->alive()) return;
  try {
    send_agent_tool_reply(*connection, channel, call.id, std::move(result));
  } catch (const ServerConnectionError&) {
    // The stream or link is gone: nobody waits for the answer any more.
  }
}

void take_tool_call(const std::shared_ptr<RemotePtyState>& state,
                    const std::shared_ptr<Connection>& connection, uint32_t channel,
                    event::AgentTool call) {
  auto answer_now = [&](std::string_view text) {
    try {
      send_agent_tool_reply(*connection, channel, call.id, agent_tool_reply(text));
    } catch (const ServerConnectionError&) {
    }
  };
  if (state->tools_in_flight.fetch_add(1) >= kMaxRemoteToolCalls) {
    --state->tools_in_flight;
    answer_now("Too many Vesk tools are in progress.");
    return;
  }
  try {
    std::thread(run_agent_tool_call, state, connection, channel, call).detach();
  } catch (const std::system_error& error) {
    --state->tools_in_flight;
    answer_now(error.what());
  }
}

enum class Handled { Continue, Detach, Ended };

// One event of the attached stream.
Handled handle_event(const std::shared_ptr<RemotePtyState>& state,
                     const std::shared_ptr<Connection>& connection, uint32_t channel,
                     rpc::ServerEvent event) {
  RemotePtyState& pty = *state;
  auto deliver = [&](std::string chunk, bool screen = false) {
    if (pty.output.push(RemotePiece{std::move(chunk), screen})) return true;
    abort_stream(*connection, channel);
    return false;
  };
  if (auto* snapshot = std::get_if<event::TerminalSnapshot>(&event)) {
    if (snapshot->session != pty.session) return Handled::Continue;
    uint32_t last_seq;
    {
      std::lock_guard guard(pty.mutex);
      last_seq = pty.last_seq;
    }
    if (snapshot->last_seq <= last_seq) return Handled::Continue;
    // Output was shown already: reset the screen so the repaint replaces it.
    std::string chunk = last_seq == 0 ? std::string()
                                      : std::string(
                                            "\x1b"
                                            "c");
    chunk += snapshot->data;
    if (!deliver(std::move(chunk), true)) return Handled::Ended;
    std::lock_guard guard(pty.mutex);
    pty.last_seq = std::max(pty.last_seq, snapshot->last_seq);
    return Handled::Continue;
  }
  if (auto* output = std::get_if<event::TerminalOutput>(&event)) {
    if (output->session != pty.session) return Handled::Continue;
    uint32_t last_seq;
    {
      std::lock_guard guard(pty.mutex);
      last_seq = pty.last_seq;
    }
    const uint32_t next = last_seq == UINT32_MAX ? last_seq : last_seq + 1;
    if (output->seq > next) {
      log::warn(kRemotePtyLogTarget,
                "remote terminal output skipped a sequence; requesting replay");
      return Handled::Detach;
    }
    if (output->seq <= last_seq) return Handled::Continue;  // delivered before
    if (!deliver(std::move(output->data))) return Handled::Ended;
    std::lock_guard guard(pty.mutex);
    pty.last_seq = std::max(pty.last_seq, output->seq);
    return Handled::Continue;
  }
  if (auto* exit = std::get_if<event::TerminalExit>(&event)) {
    if (exit->session != pty.session) return Handled::Continue;
    abort_stream(*connection, channel);
    finish(pty, {exit->code, std::string(kRemoteTerminalNoExitCode)});
    return Handled::Ended;
  }
  if (auto* error = std::get_if<event::TerminalError>(&event)) {
    if (error->session != pty.session) return Handled::Continue;
    abort_stream(*connection, channel);
    log::warn(kRemotePtyLogTarget, "remote terminal " + pty.session + " failed: " + error->message);
    finish(pty, {std::nullopt, std::string(kRemoteTerminalNoExitCode)});
    return Handled::Ended;
  }
  if (auto* hook = std::get_if<event::AgentHook>(&event)) {
    if (hook->session == pty.session && pty.hub) {
      pty.hub->deliver_hook(pty.session, hook->report.harness, hook->report.payload);
    }
    return Handled::Continue;
  }
  if (auto* tool = std::get_if<event::AgentTool>(&event)) {
    if (tool->session == pty.session) take_tool_call(state, connection, channel, std::move(*tool));
    return Handled::Continue;
  }
  return Handled::Continue;
}

// Sends `body` on the current attachment; false when detached or the send failed.
bool send_attached(RemotePtyState& state, rpc::Message body) {
  if (!state.connection) return false;
  try {
    send_message(*state.connection, state.channel, std::move(body));
    return true;
  } catch (const ServerConnectionError&) {
    return false;
  }
}

// Attaches once and handles events until the attachment ends. True when the terminal ended.
bool attach_and_follow(const std::shared_ptr<RemotePtyState>& state) {
  RemotePtyState& pty = *state;
  std::shared_ptr<Connection> connection;
  try {
    connection = connect_server(*pty.entry, false);
  } catch (const ServerConnectionError&) {
    return false;
  }
  auto events = std::make_shared<EventQueue>(kRemoteStreamEvents);
  uint32_t channel = 0;
  try {
    channel = open_stream(*connection, events, StreamMark::Never, nullptr);
  } catch (const ServerConnectionError&) {
    return false;
  }
  {
    std::lock_guard guard(pty.mutex);
    pty.connection = connection;
    pty.channel = channel;
    try {
      send_message(*connection, channel,
                   message::TerminalAttach{pty.session, pty.last_seq, pty.cols, pty.rows});
    } catch (const ServerConnectionError&) {
      close_stream(*connection, channel);
      pty.connection.reset();
      return false;
    }
    while (!pty.pending_input.empty()) {
      if (!send_attached(pty, message::TerminalWrite{pty.pending_input.front()})) break;
      pty.pending_input.pop_front();
    }
    if (pty.kill_requested) send_attached(pty, message::TerminalKill{});
  }
  bool attached = true;
  for (;;) {
    bool closed = false;
    auto next = events->pop_until(Clock::now() + kEventWait, &closed);
    if (!next) {
      if (closed || pty.stopping()) break;
      continue;
    }
    const Handled handled = handle_event(state, connection, channel, std::move(*next));
    if (handled == Handled::Ended) return true;
    if (handled == Handled::Detach) break;
    if (!attached) continue;
    try {
      send_retrying(*connection, channel, message::StreamCredit{});
    } catch (const ServerConnectionError&) {
      abort_stream(*connection, channel);
      attached = false;
    }
  }
  if (attached) abort_stream(*connection, channel);
  std::lock_guard guard(pty.mutex);
  pty.connection.reset();
  return false;
}

void pump_remote_pty(std::shared_ptr<RemotePtyState> state) {
  const std::string name = ("remote-pty-" + state->session).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), name.c_str());
  while (!state->stopping()) {
    if (attach_and_follow(state)) break;
    pause_unless_stopping(*state, kRetryPause);
  }
  if (!state->ended) finish(*state, {std::nullopt, std::string(kRemoteTerminalNoExitCode)});
  state->output.close();  // the reader sees the end after the last chunk
}

}  // namespace

std::optional<uint32_t> create_remote_terminal(HostServerEntry& entry, const std::string& session,
                                               const std::string& cwd, uint16_t cols,
                                               uint16_t rows) {
  rpc::request::TerminalCreate create{
      .session = session,
      .cwd = cwd,
      .program = "",
      .args = {},
      .env = {{"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "vesk-ide"}},
      .cols = cols,
      .rows = rows};
  const core::json::Value answer = call_server_value(entry, rpc::Request(std::move(create)));
  const core::json::Value* pid = answer.is_object() ? answer.as_object().find("pid") : nullptr;
  if (pid == nullptr) throw ServerConnectionError::invalid_response("the answer has no pid");
  if (pid->is_null()) return std::nullopt;  // the host had the session already
  try {
    return core::json::from_value<uint32_t>(*pid);
  } catch (const core::json::Error& error) {
    throw ServerConnectionError::invalid_response(error.message());
  }
}

std::vector<std::string> list_remote_terminals(HostServerEntry& entry) {
  return call_server<std::vector<std::string>>(entry, rpc::Request(rpc::request::TerminalList{}));
}

void find_remote_terminal(HostServerEntry& entry, const std::string& session) {
  const auto sessions = list_remote_terminals(entry);
  if (std::find(sessions.begin(), sessions.end(), session) == sessions.end()) {
    throw std::runtime_error("no session " + session);
  }
}

void end_remote_terminal(HostServerEntry& entry, const std::string& session) {
  call_server_value(entry, rpc::Request(rpc::request::TerminalKill{session}));
}

void kill_remote_terminal(HostServerEntry& entry, const std::string& session) noexcept {
  try {
    end_remote_terminal(entry, session);
  } catch (const std::exception&) {
    // The session is gone with the host, or will be killed when it is closed there.
  }
}

RemotePty::RemotePty(std::shared_ptr<RemotePtyState> state, std::thread pump)
    : state_(std::move(state)), pump_(std::move(pump)) {}

RemotePty::~RemotePty() {
  state_->output.close();
  if (pump_.joinable()) pump_.join();
}

std::optional<uint32_t> RemotePty::pid() const {
  return state_->pid;
}

void RemotePty::write(std::string_view bytes) {
  RemotePtyState& pty = *state_;
  if (pty.ended) throw std::runtime_error(std::string(kRemoteTerminalEnded));
  std::lock_guard guard(pty.mutex);
  if (pty.kill_requested) throw std::runtime_error(std::string(kRemoteTerminalEnded));
  // Input goes as text: each write is whole UTF-8 on its own, or nothing of it is sent.
  if (!core::fs::is_valid_utf8(bytes)) {
    throw std::runtime_error("terminal input is not valid UTF-8");
  }
  std::string text(bytes);
  if (text.empty()) return;
  if (send_attached(pty, message::TerminalWrite{text})) return;
  pty.pending_input.push_back(std::move(text));
}

void RemotePty::resize(uint16_t cols, uint16_t rows) {
  std::lock_guard guard(state_->mutex);
  state_->cols = cols;
  state_->rows = rows;
  send_attached(*state_, message::TerminalResize{cols, rows});
}

std::pair<uint16_t, uint16_t> RemotePty::size() const {
  std::lock_guard guard(state_->mutex);
  return {state_->cols, state_->rows};
}

void RemotePty::kill() {
  std::lock_guard guard(state_->mutex);
  state_->kill_requested = true;
  send_attached(*state_, message::TerminalKill{});
}

size_t RemotePty::read(char* buffer, size_t capacity) {
  while (position_ >= chunk_.size()) {
    auto next = state_->output.pop();
    if (!next) return 0;
    chunk_ = std::move(next->text);
    position_ = 0;
  }
  const size_t count = std::min(capacity, chunk_.size() - position_);
  std::copy_n(chunk_.data() + position_, count, buffer);
  position_ += count;
  return count;
}

std::optional<RemotePiece> RemotePty::next_piece() {
  return state_->output.pop();
}

void RemotePty::release() {
  state_->output.close();
}

int32_t RemotePty::wait_exit() {
  auto outcome = state_->exit.pop();
  if (!outcome) throw std::runtime_error(std::string(kRemoteTerminalNoExitCode));
  if (!outcome->code) throw std::runtime_error(outcome->error);
  return *outcome->code < 0 ? 1 : *outcome->code;
}

bool RemotePty::ended() const {
  return state_->ended;
}

std::unique_ptr<RemotePty> start_remote_pty(const std::string& session,
                                            std::shared_ptr<HostServerEntry> entry,
                                            std::shared_ptr<core::agents::HubState> hub,
                                            uint16_t cols, uint16_t rows,
                                            std::optional<uint32_t> pid) {
  auto state = std::make_shared<RemotePtyState>();
  state->session = session;
  state->entry = std::move(entry);
  state->hub = std::move(hub);
  state->pid = pid;
  state->cols = cols;
  state->rows = rows;
  try {
    std::thread pump(pump_remote_pty, state);
    return std::make_unique<RemotePty>(state, std::move(pump));
  } catch (const std::system_error& error) {
    throw std::runtime_error(error.what());
  }
}

}  // namespace vesk::desktop::remote
