#include "pty_daemon/test_daemon.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "pty_daemon/daemon_folder.hpp"

extern char** environ;

namespace vesk::pty_daemon {
namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn_host(const std::vector<std::string>& args, std::vector<std::string> extra_env = {}) {
  std::vector<std::string> all{VESK_PTY_DAEMON_HOST};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (auto& e : extra_env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The daemon ends with the test process even when the test crashes or is killed for its time,
  // so that none is left holding the test runner's output.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("could not start the daemon host");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

std::optional<int> wait_pid(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

DaemonProcess::DaemonProcess(std::filesystem::path folder, std::vector<std::string> extra_env,
                             std::optional<std::chrono::milliseconds> idle_limit)
    : folder_(std::move(folder)) {
  std::vector<std::string> args{folder_.string()};
  if (idle_limit) args.push_back(std::to_string(idle_limit->count()));
  pid_ = spawn_host(args, std::move(extra_env));
  const auto deadline = Clock::now() + 10s;
  while (!std::filesystem::exists(folder_ / kAddressFile)) {
    if (Clock::now() >= deadline) throw std::runtime_error("the daemon did not start");
    if (wait_exit(0ms)) throw std::runtime_error("the daemon ended at start");
    std::this_thread::sleep_for(5ms);
  }
}

DaemonProcess::~DaemonProcess() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  wait_pid(pid_, 5s);
}

std::optional<int> DaemonProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (reaped_) return 0;
  auto status = wait_pid(pid_, timeout);
  if (status) reaped_ = true;
  return status;
}

int run_daemon_host(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  const pid_t pid = spawn_host(args);
  auto status = wait_pid(pid, timeout);
  if (!status) {
    ::kill(pid, SIGKILL);
    wait_pid(pid, 5s);
    throw std::runtime_error("the daemon host did not end");
  }
  return *status;
}

RawClient::RawClient(const std::filesystem::path& folder, bool hello) {
  std::string address = read_whole_file(folder / kAddressFile);
  fd_ = connect_unix(address);
  if (hello) {
    send(request::Hello{read_whole_file(folder / kTokenFile)});
    expect_variant<message::Ok>(next());
  }
}

void RawClient::send(const Request& request) { send_line(serialize_daemon_request(request)); }

void RawClient::send_line(const std::string& line) { send_all(fd_.get(), line + "\n"); }

std::optional<std::string> RawClient::line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const size_t at = buffer_.find('\n');
    if (at != std::string::npos) {
      std::string out = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      return out;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

Message RawClient::next(std::chrono::milliseconds timeout) {
  auto text = line(timeout);
  if (!text) throw std::runtime_error("no message from the daemon");
  return parse_daemon_message(*text);
}

Message RawClient::next_matching(const std::function<bool(const Message&)>& want,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw std::runtime_error("the expected message did not arrive");
    Message message = next(left);
    if (want(message)) return message;
  }
}

Message RawClient::ask(const Request& request) {
  send(request);
  return next();
}

bool RawClient::closed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n <= 0) return true;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  return false;
}

std::string RawClient::output_until(const std::string& id, const std::string& pattern,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string seen;
  while (seen.find(pattern) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw std::runtime_error("no '" + pattern + "' in: " + seen);
    Message message = next(left);
    if (const auto* out = std::get_if<message::Output>(&message); out && out->id == id) {
      seen += out->data;
    } else if (const auto* snap = std::get_if<message::Snapshot>(&message); snap && snap->id == id) {
      seen += snap->data;
    }
  }
  return seen;
}

std::vector<size_t> send_while_taken(const std::vector<RawClient*>& links, std::string_view text) {
  std::vector<size_t> sent(links.size(), 0);
  for (auto quiet_since = Clock::now(); Clock::now() - quiet_since < 1s;) {
    bool moved = false;
    for (size_t i = 0; i < links.size(); ++i) {
      const std::string_view rest = text.substr(sent[i], size_t{1} << 20);
      const ssize_t n =
          ::send(links[i]->fd(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent[i] += static_cast<size_t>(n);
      moved = moved || n > 0;
    }
    if (moved) {
      quiet_since = Clock::now();
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  return sent;
}

request::Create create_request(std::string program, std::vector<std::string> args,
                               std::string id) {
  request::Create create;
  create.id = std::move(id);
  create.cwd = "/tmp";
  create.program = std::move(program);
  create.args = std::move(args);
  create.cols = 80;
  create.rows = 24;
  return create;
}

std::string message_error(const Message& message) {
  return expect_variant<message::Error>(message).message;
}

}  // namespace vesk::pty_daemon
