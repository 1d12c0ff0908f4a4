#include "testing/loopback_sshd.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/git/child_process.hpp"

extern char** environ;

namespace vesk::testing {
namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";

// Runs a program to its end; true when it exited 0.
bool run_quietly(const std::string& program, const std::vector<std::string>& args,
                 std::string* output = nullptr) {
  core::git::ChildCommand child;
  child.program = program;
  child.args = args;
  try {
    auto outcome = core::git::run_child(child, std::chrono::seconds(30));
    if (output != nullptr) *output = outcome.out + outcome.err;
    return outcome.exit_code == 0;
  } catch (const std::exception& e) {
    if (output != nullptr) *output = e.what();
    return false;
  }
}

uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool accepts_connections(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool make_key(const std::filesystem::path& path, std::string* why) {
  std::string output;
  if (run_quietly("ssh-keygen",
                  {"-q", "-t", "ed25519", "-N", "", "-C", "vesk-test", "-f", path.native()},
                  &output)) {
    return true;
  }
  if (why != nullptr) *why = "ssh-keygen failed: " + output;
  return false;
}

}  // namespace

std::string path_with_first(const std::filesystem::path& folder) {
  const char* path = std::getenv("PATH");
  return folder.native() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

std::unique_ptr<LoopbackSshd> LoopbackSshd::start(std::string* why,
                                                  const LoopbackSshdOptions& options) {
  if (::access(kSshd, X_OK) != 0) {
    if (why != nullptr) *why = "sshd is not installed";
    return nullptr;
  }
  // As root, sshd wants its privilege separation folder.
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);

  std::unique_ptr<LoopbackSshd> sshd(new LoopbackSshd());
  const auto& dir = sshd->dir_.path();
  const auto host_key = dir / "host_key";
  const auto user_key = dir / "user_key";
  if (!make_key(host_key, why) || !make_key(user_key, why)) return nullptr;
  write_file(dir / "authorized_keys", read_file(user_key.native() + ".pub"));

  std::string login_environment;
  for (const auto& [name, value] : options.login_environment) {
    login_environment += " " + name + "=" + value;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint16_t port = free_port();
    if (port == 0) continue;
    const std::string port_text = std::to_string(port);
    write_file(dir / "sshd_config",
               "Port " + port_text + "\nListenAddress 127.0.0.1\nHostKey " + host_key.native() +
                   "\nPidFile none\nAuthorizedKeysFile " + (dir / "authorized_keys").native() +
                   "\nPubkeyAuthentication yes\nPasswordAuthentication no\n"
                   "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                   "PermitRootLogin prohibit-password\nLogLevel ERROR\n"
                   // bash sources ~/.bashrc for a command sshd starts unless it runs nested;
                   // counting as nested keeps the account's interactive set-up (which may wait
                   // on its own locks or print text) out of the tests. sshd takes only its
                   // first SetEnv line, so every variable goes on this one.
                   "SetEnv SHLVL=1" +
                   login_environment + "\n");
    const std::string host_line = read_file(host_key.native() + ".pub");
    sshd->known_hosts_line_ = "[127.0.0.1]:" + port_text + " " + host_line;
    write_file(dir / "known_hosts", sshd->known_hosts_line_);
    sshd->client_config_ = dir / "ssh_config";
    write_file(sshd->client_config_,
               options.client_host_blocks + "Host *\n  HostName 127.0.0.1\n  Port " + port_text +
                   "\n  IdentityFile " + user_key.native() +
                   "\n  IdentitiesOnly yes\n  UserKnownHostsFile " +
                   (dir / "known_hosts").native() +
                   "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
                   "  BatchMode yes\n  LogLevel ERROR\n");
    ::chmod(user_key.c_str(), 0600);

    std::vector<std::string> args = {kSshd, "-D", "-e", "-f", (dir / "sshd_config").native()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "sshd.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, kSshd, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      if (why != nullptr) *why = "sshd could not start";
      return nullptr;
    }
    // Wait until it listens, or until it ended (the port was taken meanwhile, or sshd refused).
    bool listening = false;
    bool ended = false;
    for (int i = 0; i < 200 && !listening && !ended; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
      } else if (accepts_connections(port)) {
        listening = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    if (listening) {
      sshd->pid_ = pid;
      sshd->port_ = port;
      break;
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (why != nullptr) {
      try {
        *why = "sshd did not start: " + read_file(dir / "sshd.log");
      } catch (const std::exception&) {
        *why = "sshd did not start";
      }
    }
  }
  if (sshd->pid_ < 0) return nullptr;

  sshd->wrapper_dir_ = dir / "bin";
  std::filesystem::create_directories(sshd->wrapper_dir_);
  const auto wrapper = sshd->wrapper_dir_ / "ssh";
  write_file(wrapper,
             "#!/bin/sh\nexec /usr/bin/ssh -F '" + sshd->client_config_.native() + "' \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);

  // One login proves keys and configuration before any test relies on them.
  std::string output;
  if (!run_quietly(wrapper.native(), {"127.0.0.1", "true"}, &output)) {
    if (why != nullptr) *why = "ssh login to the loopback sshd failed: " + output;
    return nullptr;
  }
  return sshd;
}

LoopbackSshd::~LoopbackSshd() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string LoopbackSshd::url(const std::filesystem::path& absolute_path) const {
  return "ssh://127.0.0.1:" + std::to_string(port_) + absolute_path.native();
}

std::vector<std::string> LoopbackSshd::ssh_command() const {
  return {"/usr/bin/ssh", "-F", client_config_.native(), "-p", std::to_string(port_), "127.0.0.1"};
}

}  // namespace vesk::testing
