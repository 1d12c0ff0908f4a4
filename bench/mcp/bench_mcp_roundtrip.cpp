// The MCP client's round trip against a plain pipe: 300 `echo` calls to server-everything over
// stdio through `call_mcp_tool`, against the same request lines written to a second instance on a
// bare pipe and its answers read back line by line. Prints the best of several rounds per side
// and `ratio mcp_roundtrip: VALUE` (our time / the pipe's; the goal is at most 1.3).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/best_of.hpp"
#include "core/git/child_process.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/mcp/tools.hpp"

namespace {

namespace bots = vesk::desktop::bots;
namespace json = vesk::core::json;

constexpr int kCalls = 300;
constexpr int kRounds = 7;

const std::string kScript = std::string(VESK_MCP_SERVERS_DIR) +
                            "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

std::string call_line(int id) {
  return json::to_string(json::Value(json::Object{
             {"jsonrpc", "2.0"},
             {"id", id},
             {"method", "tools/call"},
             {"params",
              json::Object{{"name", "echo"}, {"arguments", json::Object{{"message", "ping"}}}}}})) +
         "\n";
}

// A server on a bare pipe: lines written, answers read until the one with the request's id.
class PlainPipe {
 public:
  PlainPipe() {
    vesk::core::git::ChildCommand command;
    command.program = "node";
    command.args = {kScript, "stdio"};
    child_ = vesk::core::git::start_piped_child(command);
    write_line(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
        "\n");
    read_answer(1);
    write_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
               "\n");
  }
  ~PlainPipe() {
    ::kill(-child_.pid, SIGKILL);
    ::waitpid(child_.pid, nullptr, 0);
    ::close(child_.input);
    ::close(child_.output);
  }
  void round_trip(int id) {
    write_line(call_line(id));
    read_answer(id);
  }

 private:
  void write_line(const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(child_.input, line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("the server stopped reading");
      done += static_cast<size_t>(n);
    }
  }
  void read_answer(int id) {
    const std::string wanted = "\"id\":" + std::to_string(id) + "}";
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.find(wanted) != std::string::npos) return;
        continue;
      }
      char chunk[8192];
      const ssize_t n = ::read(child_.output, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the server closed its output");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  vesk::core::git::PipedChild child_;
  std::string buffer_;
};

}  // namespace

int main() {
  std::atomic<bool> stop{false};
  const json::Value entry =
      json::Object{{"command", "node"}, {"args", json::Array{kScript, "stdio"}}};
  bots::BotMcpTools tools = bots::open_bot_mcp_tools("/tmp", {{"every", entry}}, stop);
  const std::string echo = bots::mcp_exported_name("every", "echo");
  if (!tools.routes.contains(echo)) {
    std::fprintf(stderr, "server-everything did not start\n");
    return 1;
  }
  PlainPipe pipe;
  int next_id = 2;
  // Both servers warm up before either side is timed.
  for (int i = 0; i < 50; ++i) {
    bots::call_mcp_tool(tools, echo, json::Object{{"message", "ping"}}, stop);
    pipe.round_trip(next_id++);
  }
  // The sides take turns, so that neither gets the machine's quieter moments alone.
  double ours = 1e30;
  double plain = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(
        ours, vesk::bench::best_of(1, [&] {
          for (int i = 0; i < kCalls; ++i) {
            if (!bots::call_mcp_tool(tools, echo, json::Object{{"message", "ping"}}, stop).ok)
              std::abort();
          }
        }));
    plain = std::min(plain, vesk::bench::best_of(1, [&] {
                       for (int i = 0; i < kCalls; ++i) pipe.round_trip(next_id++);
                     }));
  }
  std::printf("mcp client: %.4f s for %d calls\nplain pipe: %.4f s for %d calls\n", ours, kCalls,
              plain, kCalls);
  std::printf("ratio mcp_roundtrip: %.3f\n", ours / plain);
  return 0;
}
