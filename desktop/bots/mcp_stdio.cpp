// The stdio transport: newline-separated JSON over a started command's standard input and output.
// A writer thread feeds the input from a queue of 4 messages, a reader thread parses output lines
// into a queue of 8 items; the session's thread waits on the reader queue in 65 ms slices. Ending
// the transport kills the command's whole process group, reaps it and joins both threads.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <variant>

#include "core/git/child_process.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/mcp_transports.hpp"
#include "desktop/remote/bounded_queue.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kMcpNotFound = "The MCP command was not found on this computer.";
constexpr std::string_view kMcpNoStart = "Could not start the MCP command.";
constexpr std::string_view kMcpStoppedReading =
    "The MCP command closed its connection or stopped reading.";
constexpr std::string_view kMcpClosed = "The MCP command closed its connection.";

// What the reader hands over: a parsed message, or the text of a line that did not parse.
struct ReadFailure {
  std::string text;
};
using ReaderItem = std::variant<json::Value, ReadFailure>;

// The environment a server gets: the allowed variables as the program passes them to any child
// (after its own adjustments), then the entry's `env`.
core::git::EnvironmentBlock server_environment(const json::Value& entry) {
  core::git::EnvironmentBlock inherited = core::git::EnvironmentBlock::inherit();
  core::git::apply_child_environment(inherited);
  core::git::EnvironmentBlock block;  // nothing else of the program's environment
  for (const char* name : {"PATH", "HOME", "TMPDIR", "LANG"}) {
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

class StdioTransport final : public McpTransport {
 public:
  explicit StdioTransport(core::git::PipedChild child) : child_(child) {
    writer_ = std::thread([this] { run_writer(); });
    reader_ = std::thread([this] { run_reader(); });
  }

  ~StdioTransport() override {
    ::kill(-child_.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child_.pid, &status, 0) < 0 && errno == EINTR) {
    }
    to_server_.close();
    from_server_.close();
    writer_.join();
    reader_.join();
    ::close(child_.output);
  }

  std::optional<json::Value> exchange(const json::Value& message,
                                      std::optional<uint32_t> response_id,
                                      const McpLimit& limit) override {
    check_mcp_deadline(limit);
    if (!to_server_.push(mcp_message_text(message))) throw McpError(kMcpStoppedReading);
    if (!response_id) return std::nullopt;
    for (size_t received = 0;;) {
      check_mcp_deadline(limit);
      bool closed = false;
      std::optional<ReaderItem> item =
          from_server_.pop_until(McpClock::now() + kMcpPollSlice, &closed);
      if (closed) throw McpError(kMcpClosed);
      if (!item) continue;
      if (auto* failure = std::get_if<ReadFailure>(&*item)) throw McpError(failure->text);
      json::Value& got = std::get<json::Value>(*item);
      if (is_mcp_response_to(got, *response_id)) return std::move(got);
      if (auto answer = answer_mcp_server_request(got)) {
        if (!to_server_.push(json::to_string(*answer))) throw McpError(kMcpUnsupported);
      }
      if (++received >= kMcpWaitLimit) throw McpError(kMcpOverLimit);
    }
  }

 private:
  void run_writer() {
    // A server gone makes a write fail with EPIPE instead of a signal to the whole program.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    while (std::optional<std::string> message = to_server_.pop()) {
      message->push_back('\n');
      if (!write_all(*message)) break;
    }
    to_server_.close();
    ::close(child_.input);
  }

  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(child_.input, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  void run_reader() {
    std::string line;
    char buffer[8192];
    for (;;) {
      pollfd p{child_.output, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kMcpPollSlice.count()));
      if (from_server_.closed()) return;
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (ready == 0) continue;
      const ssize_t n = ::read(child_.output, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::string_view piece(buffer, static_cast<size_t>(n));
      while (!piece.empty()) {
        const size_t end = piece.find('\n');
        const size_t take = end == std::string_view::npos ? piece.size() : end + 1;
        if (line.size() + take >= kMcpMessageLimit) {
          from_server_.close();  // a line this long ends the connection
          return;
        }
        line.append(piece.substr(0, take));
        piece.remove_prefix(take);
        if (line.back() != '\n') continue;
        line.pop_back();
        ReaderItem item = parse_line(line);
        line.clear();
        if (!from_server_.push(std::move(item))) return;
      }
    }
    from_server_.close();
  }

  static ReaderItem parse_line(std::string_view line) {
    try {
      return json::parse(line);
    } catch (const std::exception&) {
      return ReadFailure{std::string(kMcpUnsupported)};
    }
  }

  core::git::PipedChild child_;
  remote::BoundedQueue<std::string> to_server_{4};
  remote::BoundedQueue<ReaderItem> from_server_{8};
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
  } catch (const std::system_error& error) {
    throw McpError(error.code().value() == ENOENT ? kMcpNotFound : kMcpNoStart);
  }
  return std::make_unique<StdioTransport>(child);
}

}  // namespace vesk::desktop::bots
