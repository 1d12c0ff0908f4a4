#include "testing/other_user_connections.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "core/git/child_process.hpp"

extern char** environ;

namespace vesk::testing {
namespace {

// Connects the given number of times, says how many it holds, and holds them until its standard
// input ends.
constexpr const char* kHolder = R"(
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
print(len(held), flush=True)
sys.stdin.read()
)";

// Connects to the port of its first argument, sends its second and prints the status line of
// the answer ("closed": none came).
constexpr const char* kOneRequest = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(sys.argv[2].encode())
s.settimeout(20)
got = b""
try:
    while True:
        piece = s.recv(4096)
        if not piece:
            break
        got += piece
except OSError:
    pass
print(got.split(b"\r\n")[0].decode() or "closed")
)";

}  // namespace

std::string send_as_other_user(uint16_t port, const std::string& request) {
  core::git::ChildCommand child;
  child.program = "setpriv";
  child.args = {"--reuid=65534", "--regid=65534",      "--clear-groups", "/usr/bin/python3", "-c",
                kOneRequest,     std::to_string(port), request};
  const core::git::ChildOutcome outcome = core::git::run_child(child, std::chrono::seconds(60));
  return outcome.out.substr(0, outcome.out.find('\n'));
}

OtherUserConnections::OtherUserConnections(uint16_t port, int count) {
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    throw std::runtime_error("pipe failed");
  }
  const std::string port_text = std::to_string(port), count_text = std::to_string(count);
  const char* argv[] = {
      "setpriv", "--reuid=65534", "--regid=65534",   "--clear-groups",   "/usr/bin/python3",
      "-c",      kHolder,         port_text.c_str(), count_text.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  const int spawned =
      ::posix_spawnp(&pid_, "setpriv", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  input_ = input[1];
  std::string line;
  char c;
  while (spawned == 0 && ::read(output[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(output[0]);
  if (spawned != 0 || line != count_text) {
    end();
    throw std::runtime_error("nobody could not hold the connections (got \"" + line + "\")");
  }
}

OtherUserConnections::~OtherUserConnections() {
  end();
}

void OtherUserConnections::end() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace vesk::testing
