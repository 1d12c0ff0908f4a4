// The stdio transport: newline-separated JSON over a started command's standard input and output,
// written by a writer thread and read by a reader thread. Ending the transport kills the
// command's whole process group, reaps it and joins both threads.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include "core/git/child_process.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/mcp/transports.hpp"
#include "desktop/remote/bounded_queue.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kMcpNotFound = "The MCP command was not found on this computer.";
constexpr std::string_view kMcpNoStart = "Could not start the MCP command.";
constexpr std::string_view kMcpStoppedReading =
    "The MCP command closed its connection or stopped reading.";
constexpr std::string_view kMcpClosed = "The MCP command closed its connection.";

// The environment a server gets: the allowed variables as the program passes them to any child
// (after its own adjustments), then the entry's `env`.
core::git::EnvironmentBlock server_environment(const json::Value& entry) {
  core::git::EnvironmentBlock inherited = core::git::EnvironmentBlock::inherit();
  core::git::apply_child_environment(inherited);
  core::git::EnvironmentBlock block;  // nothing else of the program's environment
  for (const char* name :
       {"PATH", "HOME", "USERPROFILE", "SystemRoot", "WINDIR", "TMPDIR", "TEMP", "TMP", "LANG"}) {
    if (auto value = inherited.get(name)) block.set(name, *value);
  }
  if (const json::Value* env = entry.get("env"); env != nullptr && env->is_object()) {
    for (const auto& [name, value] : env->as_object()) {
      if (!value.is_string()) throw McpError(kMcpUnsupported);
      block.set(name, value.as_string());
    }
  }
  return block;
}

using remote::BoundedQueue;
using remote::Offer;

// What the reader hands the session for one line: the message, or the text of its failure.
using ReadLine = std::variant<json::Value, std::string>;

constexpr size_t kWriterQueueCapacity = 4;
constexpr size_t kReaderQueueCapacity = 8;

// Waits until `fd` is ready for `events`, in poll slices, while `stopping` is unset. False once
// the transport is ending.
bool wait_ready(int fd, short events, const std::atomic<bool>& stopping) {
  while (!stopping.load()) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(kMcpPollSlice.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the read or write that follows says why
  }
  return false;
}

// Takes each message from the queue, in order, and writes it with a line feed to the server's
// standard input; ends when the queue closes or a write fails, and then closes that input.
void run_mcp_stdio_writer(int input, BoundedQueue<std::string>& queue,
                          const std::atomic<bool>& stopping) {
  // A write to a server that no longer reads fails with EPIPE instead of ending the program; a
  // signal raised by this thread's own write stays with it and goes when it ends.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  while (std::optional<std::string> next = queue.pop()) {
    std::string& message = *next;
    message.push_back('\n');
    std::string_view rest(message);
    bool failed = false;
    while (!rest.empty() && !failed) {
      const ssize_t n = ::write(input, rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        failed = !wait_ready(input, POLLOUT, stopping);
      } else {
        failed = true;
      }
    }
    if (failed) break;
  }
  queue.close();
  ::close(input);
}

// Reads the server's standard output through an 8 KiB buffer, one line at a time, and puts each
// line, parsed, into the queue (a line that is not JSON as the protocol failure). Ends at the end
// of the output, at a read error, at a line of 1 MiB or more with its line feed, or when the
// session is gone; then closes the output and the queue, which tells the session that the
// server's output ended.
void run_mcp_stdio_reader(int output, BoundedQueue<ReadLine>& queue,
                          const std::atomic<bool>& stopping) {
  std::string buffer;
  for (bool ended = false; !ended;) {
    const size_t end = buffer.find('\n');
    const size_t line_bytes = end == std::string::npos ? buffer.size() : end + 1;
    if (line_bytes >= kMcpMessageLimit) break;
    if (end != std::string::npos) {
      ReadLine line;
      try {
        line = json::parse(std::string_view(buffer).substr(0, end));
      } catch (const std::exception&) {
        line = std::string(kMcpUnsupported);
      }
      buffer.erase(0, end + 1);
      if (!queue.push(std::move(line))) break;
      continue;
    }
    if (!wait_ready(output, POLLIN, stopping)) break;
    char chunk[8192];
    const ssize_t n = ::read(output, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended = true;
    } else {
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(output);
  queue.close();
}

// The session meets the server's writer and reader threads only through their two queues, and
// waits on the reader's in 65 ms slices so that the stop flag and the deadline are seen.
class StdioTransport final : public McpTransport {
 public:
  explicit StdioTransport(core::git::PipedChild child) : pid_(child.pid) {
    ::fcntl(child.input, F_SETFL, ::fcntl(child.input, F_GETFL) | O_NONBLOCK);
    ::fcntl(child.output, F_SETFL, ::fcntl(child.output, F_GETFL) | O_NONBLOCK);
    try {
      writer_ =
          std::thread(run_mcp_stdio_writer, child.input, std::ref(outgoing_), std::cref(stopping_));
    } catch (const std::system_error&) {
      ::close(child.input);
      ::close(child.output);
      end_server();
      throw McpError(kMcpNoStart);
    }
    try {
      reader_ = std::thread(run_mcp_stdio_reader, child.output, std::ref(incoming_),
                            std::cref(stopping_));
    } catch (const std::system_error&) {
      ::close(child.output);
      end();
      throw McpError(kMcpNoStart);
    }
  }

  ~StdioTransport() override { end(); }

  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  std::optional<json::Value> exchange(const json::Value& message,
                                      std::optional<uint32_t> response_id,
                                      const McpLimit& limit) override {
    check_mcp_deadline(limit);
    send(mcp_message_text(message), limit, kMcpStoppedReading);
    if (!response_id) return std::nullopt;
    for (size_t received = 0;;) {
      check_mcp_deadline(limit);
      bool closed = false;
      std::optional<ReadLine> line = incoming_.pop_until(McpClock::now() + kMcpPollSlice, &closed);
      if (closed) throw McpError(kMcpClosed);
      if (!line) continue;
      if (const auto* failure = std::get_if<std::string>(&*line)) throw McpError(*failure);
      const json::Value& got = std::get<json::Value>(*line);
      if (is_mcp_response_to(got, *response_id)) return got;
      if (auto answer = answer_mcp_server_request(got))
        send(json::to_string(*answer), limit, kMcpUnsupported);
      if (++received >= kMcpWaitLimit) throw McpError(kMcpOverLimit);
    }
  }

 private:
  // Hands one message to the writer, waiting for room in poll slices so that the stop flag and
  // the deadline are seen; `closed_text` once the writer stopped.
  void send(std::string text, const McpLimit& limit, std::string_view closed_text) {
    for (;;) {
      switch (outgoing_.push_until(text, McpClock::now() + kMcpPollSlice)) {
        case Offer::Accepted:
          return;
        case Offer::Closed:
          throw McpError(closed_text);
        case Offer::Full:
          check_mcp_deadline(limit);
          break;
      }
    }
  }

  // Kills the server's whole process group and reaps it.
  void end_server() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // The server ended, both queues closed and both threads joined: a process of the group that
  // escaped it and holds a pipe open keeps neither thread, which look at `stopping_` each slice.
  void end() {
    stopping_ = true;
    end_server();
    outgoing_.close();
    incoming_.close();
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
  }

  const pid_t pid_;
  std::atomic<bool> stopping_{false};
  BoundedQueue<std::string> outgoing_{kWriterQueueCapacity};
  BoundedQueue<ReadLine> incoming_{kReaderQueueCapacity};
  std::thread writer_;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<McpTransport> open_mcp_stdio(const std::filesystem::path& folder,
                                             const json::Value& entry) {
  core::git::ChildCommand command;
  command.program = entry.get("command")->as_string();
  if (const json::Value* args = entry.get("args"); args != nullptr && args->is_array()) {
    for (const json::Value& arg : args->as_array()) {
      if (!arg.is_string()) throw McpError(kMcpUnsupported);
      command.args.push_back(arg.as_string());
    }
  }
  command.env = server_environment(entry);
  command.cwd = folder;
  core::git::PipedChild child;
  try {
    child = core::git::start_piped_child(command);
  } catch (const core::git::ChildStartError& error) {
    // A folder that is gone fails the start with ENOENT too: the command was not looked for.
    throw McpError(error.program_not_found() ? kMcpNotFound : kMcpNoStart);
  } catch (const std::system_error&) {
    throw McpError(kMcpNoStart);
  }
  return std::make_unique<StdioTransport>(child);
}

}  // namespace vesk::desktop::bots
