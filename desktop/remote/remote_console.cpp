#include "desktop/remote/remote_console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/git/child_environment.hpp"
#include "core/json/uuid.hpp"
#include "desktop/remote/bounded_queue.hpp"
#include "desktop/remote/ssh_command.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/pty_process.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::desktop::remote {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kQueueChunks = 16;
constexpr size_t kReadPiece = 8192;
constexpr auto kStep = 20ms;
constexpr auto kQuietAfterExit = 2s;
constexpr auto kAckTimeout = 30s;
constexpr auto kShutdownWait = 1s;

bool valid_side(uint16_t side) {
  return side >= 1 && side <= kMaxConsoleSide;
}

// The environment of the console's program: `ssh` (by name, or by the full path that
// `console_command` found on PATH) gets the console list; any other program the plain ssh list,
// with the terminal's TERM and no password helper either way.
std::vector<std::pair<std::string, std::string>> console_environment(const std::string& program) {
  core::git::EnvironmentBlock block = core::git::EnvironmentBlock::inherit();
  if (std::filesystem::path(program).filename() == "ssh") {
    apply_console_environment(block);
  } else {
    core::git::apply_child_environment(block);
    core::git::EnvironmentBlock kept;
    for (auto name : kPlainEnvironment) {
      const std::string key(name);
      if (auto value = block.get(key)) kept.set(key, *value);
    }
    kept.set("TERM", "xterm-256color");
    kept.set("SSH_ASKPASS_REQUIRE", "never");
    block = std::move(kept);
  }
  std::vector<std::pair<std::string, std::string>> env;
  for (char* const* entry = block.envp(); *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    env.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return env;
}

}  // namespace

RemoteTerminalError RemoteTerminalError::already_attached() {
  return RemoteTerminalError("This remote workspace already has an attached terminal");
}
RemoteTerminalError RemoteTerminalError::too_many_consoles() {
  return RemoteTerminalError("At most " + std::to_string(kMaxConsoles) +
                             " remote terminals can be attached at once");
}
RemoteTerminalError RemoteTerminalError::bad_dimensions() {
  return RemoteTerminalError("Terminal dimensions must be between 1 and " +
                             std::to_string(kMaxConsoleSide));
}
RemoteTerminalError RemoteTerminalError::not_attached() {
  return RemoteTerminalError("This remote terminal is no longer attached");
}
RemoteTerminalError RemoteTerminalError::closing() {
  return RemoteTerminalError("Vesk is closing its remote connections");
}
RemoteTerminalError RemoteTerminalError::input_too_large() {
  return RemoteTerminalError("Send at most " + std::to_string(kMaxConsoleInput) +
                             " bytes of terminal input at a time");
}
RemoteTerminalError RemoteTerminalError::input_backed_up() {
  return RemoteTerminalError("Remote terminal input is backed up. Try again shortly");
}
RemoteTerminalError RemoteTerminalError::unknown_output_frame() {
  return RemoteTerminalError("Unknown remote terminal output frame");
}
RemoteTerminalError RemoteTerminalError::failed(std::string_view action, std::string_view error) {
  return RemoteTerminalError("Could not " + std::string(action) +
                             " the remote terminal: " + std::string(error));
}

struct RemoteConsole {
  std::string session = core::json::Uuid::v4().to_string();
  std::string key;
  std::atomic<bool> closed{false};
  std::atomic<bool> exited{false};

  // Present from the moment `ssh` runs until it exits or the console ends.
  std::mutex attach_mutex;
  std::shared_ptr<BoundedQueue<std::string>> input;
  std::shared_ptr<pty_daemon::Fd> master;

  std::mutex window_mutex;
  uint32_t sent = 0;
  uint32_t acknowledged = 0;
  Clock::time_point last_ack = Clock::now();

  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  bool finished = false;

  void mark_finished() {
    std::lock_guard lock(finished_mutex);
    finished = true;
    finished_changed.notify_all();
  }
  // Takes the attachment out: the writer thread ends once its queue is closed.
  void detach() {
    std::lock_guard lock(attach_mutex);
    if (input) input->close();
    input.reset();
    master.reset();
  }
};

// The tables, shared with the consoles' threads, which may outlive the registry's last wait.
struct RemoteConsoleRegistry::Tables {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<RemoteConsole>> by_key;
  std::map<std::string, std::shared_ptr<RemoteConsole>> by_session;
  bool closing = false;

  // The console of `session` that still holds its key.
  std::shared_ptr<RemoteConsole> attached(const std::string& session) {
    std::lock_guard lock(mutex);
    const auto found = by_session.find(session);
    if (found == by_session.end()) return nullptr;
    const auto keyed = by_key.find(found->second->key);
    if (keyed == by_key.end() || keyed->second != found->second) return nullptr;
    return found->second;
  }
  // Takes the console out of both tables; true when it still held its key.
  bool unregister(const RemoteConsole& console) {
    std::lock_guard lock(mutex);
    by_session.erase(console.session);
    const auto keyed = by_key.find(console.key);
    if (keyed == by_key.end() || keyed->second.get() != &console) return false;
    by_key.erase(keyed);
    return true;
  }
};

namespace {

struct ConsoleStart {
  std::string program;
  std::vector<std::string> args;
  uint16_t cols = 0;
  uint16_t rows = 0;
  ConsoleOutput output;
  std::shared_ptr<std::promise<void>> ready;
  std::function<void()> ended;
};

}  // namespace

RemoteConsoleRegistry::RemoteConsoleRegistry() : tables_(std::make_shared<Tables>()) {}

RemoteConsoleRegistry::~RemoteConsoleRegistry() {
  close_all();
}

namespace {

// Ends `ssh` when it still runs and reaps it.
void end_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// What the output loop ended with: an exit event (with `ssh`'s code, if any) or nothing.
struct LoopEnd {
  bool send_exit = false;
  std::optional<uint32_t> code;
};

// Chunks go out while fewer than 8 wait for their acknowledgement; after `ssh` exits the rest
// of its output follows until the reader ends or 2 quiet seconds pass.
LoopEnd output_loop(RemoteConsole& console, pid_t pid, BoundedQueue<std::string>& output,
                    const ConsoleOutput& send, bool& exited) {
  std::optional<uint32_t> code;
  Clock::time_point exit_time;
  for (;;) {
    if (!exited) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done < 0) {
        exited = true;
        console.exited = true;
        return {true, std::nullopt};
      }
      if (done == pid) {
        exited = true;
        console.exited = true;
        exit_time = Clock::now();
        if (WIFEXITED(status)) code = static_cast<uint32_t>(WEXITSTATUS(status));
        console.detach();
      }
    }
    // Checked on every pass, so a full window does not hold back the exit of a finished reader.
    if (exited && output.drained()) return {true, code};
    bool window_full;
    Clock::time_point last_ack;
    {
      std::lock_guard lock(console.window_mutex);
      window_full = console.sent - console.acknowledged >= kConsoleWindow;
      last_ack = console.last_ack;
    }
    if (window_full) {
      if (Clock::now() - last_ack >= kAckTimeout) return {true, std::nullopt};
      std::this_thread::sleep_for(kStep);
    } else {
      bool drained = false;
      std::optional<std::string> chunk = output.pop_until(Clock::now() + kStep, &drained);
      if (drained) {
        if (exited) return {true, code};
        std::this_thread::sleep_for(kStep);
      } else if (chunk) {
        if (console.closed) return {};
        remote_terminal_event::Data data;
        {
          std::lock_guard lock(console.window_mutex);
          if (console.sent == console.acknowledged) console.last_ack = Clock::now();
          if (console.sent == UINT32_MAX) return {true, std::nullopt};
          data.seq = ++console.sent;
        }
        data.bytes.assign(chunk->begin(), chunk->end());
        if (!send(RemoteTerminalEvent(std::move(data)))) return {};
        if (exited) exit_time = Clock::now();
      } else if (exited && Clock::now() - exit_time >= kQuietAfterExit) {
        return {true, code};
      }
    }
    if (console.closed) return {};
  }
}

// Reads the terminal's output in pieces into the queue, waiting while it is full; once the
// console no longer takes output, the rest is read and dropped until the output ends.
void read_output(pty_daemon::Fd reader, std::shared_ptr<BoundedQueue<std::string>> output) {
  pty_daemon::name_this_thread("remote-terminal-read");
  std::string buffer(kReadPiece, '\0');
  bool taken = true;
  for (;;) {
    const ssize_t n = ::read(reader.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (taken) taken = output->push(buffer.substr(0, static_cast<size_t>(n)));
  }
  output->close();
}

// Writes each chunk of input whole, in order, dropping them while the console is closed; a
// failed write ends the thread and closes the queue, so later writes are refused as not attached.
void write_input(std::shared_ptr<RemoteConsole> console, pty_daemon::Fd writer,
                 std::shared_ptr<BoundedQueue<std::string>> input) {
  pty_daemon::name_this_thread("remote-terminal-write");
  while (std::optional<std::string> chunk = input->pop()) {
    if (console->closed) continue;
    std::string_view rest = *chunk;
    while (!rest.empty()) {
      const ssize_t n = ::write(writer.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        input->close();
        return;
      }
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
}

// A second descriptor of the terminal's master, for one of the console's threads.
pty_daemon::Fd duplicate(const pty_daemon::Fd& master) {
  pty_daemon::Fd copy(::fcntl(master.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) throw pty_daemon::os_error("could not duplicate the terminal", errno);
  return copy;
}

// The console's own thread. Its steps run in order until one fails: the terminal, its reader and
// writer, the threads that use them, and only then the program, so that nothing has started on
// the host when the console cannot be set up. A failure names its step's action and gives the
// system's own text.
void run_console(std::shared_ptr<RemoteConsoleRegistry::Tables> tables,
                 std::shared_ptr<RemoteConsole> console, ConsoleStart start) {
  pty_daemon::name_this_thread("remote-terminal");
  std::optional<RemoteTerminalError> refusal;
  const auto step = [&refusal](std::string_view action, const auto& body) {
    if (refusal) return;
    try {
      body();
    } catch (const pty_daemon::DaemonError& e) {
      refusal = RemoteTerminalError::failed(action, e.system_text());
    } catch (const std::system_error& e) {
      refusal = RemoteTerminalError::failed(action, e.code().message());
    }
  };
  std::optional<pid_t> pid;
  auto output_queue = std::make_shared<BoundedQueue<std::string>>(kQueueChunks);
  auto input_queue = std::make_shared<BoundedQueue<std::string>>(kQueueChunks);
  // Closing a pseudo-terminal's master never blocks on Linux: the console's thread closes it
  // itself, and needs no thread of its own for that.
  std::shared_ptr<pty_daemon::Fd> master;
  pty_daemon::Fd slave;
  pty_daemon::Fd reader_end;
  pty_daemon::Fd writer_end;
  std::thread reader;
  std::thread writer;
  if (console->closed) refusal = RemoteTerminalError::not_attached();
  step("allocate a PTY for", [&] {
    pty_daemon::PtyPair pty = pty_daemon::open_pty(start.cols, start.rows);
    master = std::make_shared<pty_daemon::Fd>(std::move(pty.master));
    slave = std::move(pty.slave);
  });
  step("read", [&] { reader_end = duplicate(*master); });
  step("write to", [&] { writer_end = duplicate(*master); });
  step("start reading",
       [&] { reader = std::thread(read_output, std::move(reader_end), output_queue); });
  step("start writing to",
       [&] { writer = std::thread(write_input, console, std::move(writer_end), input_queue); });
  step("start SSH for", [&] {
    pty_daemon::SessionCommand command;
    command.program = start.program;
    command.args = start.args;
    std::error_code error;
    command.cwd = std::filesystem::current_path(error).native();
    command.env = console_environment(start.program);
    pid = pty_daemon::start_on_pty(command, std::move(slave));
  });
  // Held only until the program has it: while it is open here, the reader never sees the end.
  slave.reset();
  if (!refusal) {
    {
      std::lock_guard lock(console->attach_mutex);
      console->input = input_queue;
      console->master = master;
    }
    if (console->closed) refusal = RemoteTerminalError::not_attached();
  }
  if (!refusal) start.ready->set_value();

  bool exited = false;
  LoopEnd end;
  if (!refusal) end = output_loop(*console, *pid, *output_queue, start.output, exited);

  // The end: `ssh` is ended and reaped and the console leaves the registry. The reader and the
  // writer are not waited for: a process `ssh` left behind may hold the terminal open, and they
  // end on their own once it is closed.
  console->closed = true;
  console->detach();
  input_queue->close();
  output_queue->close();
  if (pid && !exited) end_child(*pid);
  if (writer.joinable()) writer.detach();
  if (reader.joinable()) reader.detach();
  master.reset();
  const bool keyed = tables->unregister(*console);
  console->mark_finished();
  if (start.ended) start.ended();
  if (refusal) {
    start.ready->set_exception(std::make_exception_ptr(*refusal));
  } else if (keyed && end.send_exit) {
    start.output(RemoteTerminalEvent(remote_terminal_event::Exit{end.code}));
  }
}

}  // namespace

std::string RemoteConsoleRegistry::open(const std::string& key, const std::string& program,
                                        const std::vector<std::string>& args, uint16_t cols,
                                        uint16_t rows, ConsoleOutput output,
                                        std::function<void()> ended) {
  // A refusal before the console's thread runs ends it here.
  const auto refuse = [&](RemoteTerminalError error) {
    if (ended) ended();
    return error;
  };
  if (!valid_side(cols) || !valid_side(rows)) throw refuse(RemoteTerminalError::bad_dimensions());
  auto console = std::make_shared<RemoteConsole>();
  console->key = key;
  {
    std::lock_guard lock(tables_->mutex);
    if (tables_->closing) throw refuse(RemoteTerminalError::closing());
    if (tables_->by_key.contains(key)) throw refuse(RemoteTerminalError::already_attached());
    if (tables_->by_session.size() >= kMaxConsoles) {
      throw refuse(RemoteTerminalError::too_many_consoles());
    }
    tables_->by_key[key] = console;
    tables_->by_session[console->session] = console;
  }
  auto ready = std::make_shared<std::promise<void>>();
  std::future<void> answer = ready->get_future();
  try {
    ConsoleStart start{program, args, cols, rows, std::move(output), std::move(ready), ended};
    std::thread(run_console, tables_, console, std::move(start)).detach();
  } catch (const std::system_error& error) {
    tables_->unregister(*console);
    console->mark_finished();
    throw refuse(RemoteTerminalError::failed("start", error.code().message()));
  }
  try {
    answer.get();
  } catch (const std::future_error&) {
    tables_->unregister(*console);
    console->mark_finished();
    throw RemoteTerminalError::failed("start", "receiving on a closed channel");
  }
  return console->session;
}

void RemoteConsoleRegistry::write(const std::string& session, std::string_view data) {
  if (data.size() > kMaxConsoleInput) throw RemoteTerminalError::input_too_large();
  const auto console = tables_->attached(session);
  if (!console || console->closed || console->exited) throw RemoteTerminalError::not_attached();
  std::shared_ptr<BoundedQueue<std::string>> input;
  {
    std::lock_guard lock(console->attach_mutex);
    input = console->input;
  }
  if (!input) throw RemoteTerminalError::not_attached();
  switch (input->try_push(std::string(data))) {
    case Offer::Accepted:
      return;
    case Offer::Full:
      throw RemoteTerminalError::input_backed_up();
    case Offer::Closed:
      throw RemoteTerminalError::not_attached();
  }
}

void RemoteConsoleRegistry::resize(const std::string& session, uint16_t cols, uint16_t rows) {
  if (!valid_side(cols) || !valid_side(rows)) throw RemoteTerminalError::bad_dimensions();
  const auto console = tables_->attached(session);
  if (!console || console->closed || console->exited) throw RemoteTerminalError::not_attached();
  std::lock_guard lock(console->attach_mutex);
  if (!console->master) throw RemoteTerminalError::not_attached();
  try {
    pty_daemon::resize_pty(console->master->get(), cols, rows);
  } catch (const pty_daemon::DaemonError& e) {
    throw RemoteTerminalError::failed("resize", e.system_text());
  }
}

void RemoteConsoleRegistry::close(const std::string& session) {
  std::lock_guard lock(tables_->mutex);
  for (auto it = tables_->by_key.begin(); it != tables_->by_key.end(); ++it) {
    if (it->second->session == session) {
      it->second->closed = true;
      tables_->by_key.erase(it);
      return;
    }
  }
}

void RemoteConsoleRegistry::ack(const std::string& session, uint32_t seq) {
  // A console no longer attached has nothing left to acknowledge.
  const auto console = tables_->attached(session);
  if (!console) return;
  std::lock_guard lock(console->window_mutex);
  if (seq > console->sent) throw RemoteTerminalError::unknown_output_frame();
  if (seq > console->acknowledged) {
    console->acknowledged = seq;
    console->last_ack = Clock::now();
  }
}

void RemoteConsoleRegistry::stop(const std::string& key) {
  std::lock_guard lock(tables_->mutex);
  const auto found = tables_->by_key.find(key);
  if (found == tables_->by_key.end()) return;
  found->second->closed = true;
  tables_->by_key.erase(found);
}

void RemoteConsoleRegistry::close_all() {
  std::vector<std::shared_ptr<RemoteConsole>> consoles;
  {
    std::lock_guard lock(tables_->mutex);
    tables_->closing = true;
    tables_->by_key.clear();
    for (const auto& [session, console] : tables_->by_session) consoles.push_back(console);
  }
  for (const auto& console : consoles) console->closed = true;
  const auto deadline = Clock::now() + kShutdownWait;
  for (const auto& console : consoles) {
    std::unique_lock lock(console->finished_mutex);
    console->finished_changed.wait_until(lock, deadline, [&] { return console->finished; });
  }
}

}  // namespace vesk::desktop::remote
