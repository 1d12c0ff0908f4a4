// The stdio transport: newline-separated JSON over a started command's standard input and output,
// written and read by the session's own thread. Ending the transport kills the command's whole
// process group and reaps it.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <variant>

#include "core/git/child_process.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/mcp/transports.hpp"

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

// Writes on a pipe whose reader is gone fail with EPIPE instead of ending the program: SIGPIPE is
// held back on this thread for the write, and a pending one is taken before it is let through.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~PipeSignalHeld() {
    if (!was_pending_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

// The exchange runs on the session's thread alone: a write waits for room, and a read for a line,
// in 65 ms slices so that the stop flag and the deadline are seen; no other thread is involved.
class StdioTransport final : public McpTransport {
 public:
  explicit StdioTransport(core::git::PipedChild child) : child_(child) {
    ::fcntl(child_.input, F_SETFL, ::fcntl(child_.input, F_GETFL) | O_NONBLOCK);
  }

  ~StdioTransport() override {
    ::kill(-child_.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child_.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (child_.input >= 0) ::close(child_.input);
    ::close(child_.output);
  }

  std::optional<json::Value> exchange(const json::Value& message,
                                      std::optional<uint32_t> response_id,
                                      const McpLimit& limit) override {
    check_mcp_deadline(limit);
    send(mcp_message_text(message), limit, kMcpStoppedReading);
    if (!response_id) return std::nullopt;
    for (size_t received = 0;;) {
      json::Value got = next_message(limit);
      if (is_mcp_response_to(got, *response_id)) return got;
      if (auto answer = answer_mcp_server_request(got))
        send(json::to_string(*answer), limit, kMcpUnsupported);
      if (++received >= kMcpWaitLimit) throw McpError(kMcpOverLimit);
    }
  }

 private:
  // One line to the server; `closed_text` when its input is closed or fails.
  void send(std::string line, const McpLimit& limit, std::string_view closed_text) {
    if (child_.input < 0) throw McpError(closed_text);
    line.push_back('\n');
    std::string_view rest(line);
    PipeSignalHeld held;
    while (!rest.empty()) {
      const ssize_t n = ::write(child_.input, rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        check_mcp_deadline(limit);
        pollfd p{child_.input, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(kMcpPollSlice.count()));
        continue;
      }
      ::close(child_.input);
      child_.input = -1;
      throw McpError(closed_text);
    }
  }

  // The next line from the server, parsed.
  json::Value next_message(const McpLimit& limit) {
    for (;;) {
      // A line must stay below the message limit with its line feed; a longer one ends the
      // output, whether its line feed has arrived or not.
      const size_t end = buffer_.find('\n');
      const size_t line_bytes = end == std::string::npos ? buffer_.size() : end + 1;
      if (line_bytes >= kMcpMessageLimit) {
        output_ended_ = true;
        throw McpError(kMcpClosed);
      }
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        try {
          return json::parse(line);
        } catch (const std::exception&) {
          throw McpError(kMcpUnsupported);
        }
      }
      if (output_ended_) throw McpError(kMcpClosed);
      check_mcp_deadline(limit);
      pollfd p{child_.output, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kMcpPollSlice.count()));
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      char chunk[8192];
      const ssize_t n = ready < 0 ? -1 : ::read(child_.output, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        output_ended_ = true;
        continue;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  core::git::PipedChild child_;
  std::string buffer_;
  bool output_ended_ = false;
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
  } catch (const std::system_error& error) {
    throw McpError(error.code().value() == ENOENT ? kMcpNotFound : kMcpNoStart);
  }
  return std::make_unique<StdioTransport>(child);
}

}  // namespace vesk::desktop::bots
