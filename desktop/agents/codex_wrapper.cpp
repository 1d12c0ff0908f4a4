#include "desktop/agents/codex_wrapper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/git/child_descriptors.hpp"
#include "core/git/child_environment.hpp"
#include "core/json/json.hpp"
#include "core/json/uuid.hpp"
#include "desktop/agents/codex_endpoint.hpp"

namespace vesk::desktop::agents {
namespace {

namespace fs = std::filesystem;

constexpr auto kPortWait = std::chrono::seconds(5);
constexpr const char* kEndpointVariable = "VESK_CODEX_TITLE_ENDPOINT";
constexpr const char* kWorktreeVariable = "VESK_CODEX_WORKTREE";
constexpr const char* kTokenVariable = "VESK_CODEX_REMOTE_TOKEN";
constexpr int kTerminalSignals[] = {SIGINT, SIGQUIT, SIGHUP};

void say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Why Codex could not be started at all.
class StartFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why the app-server road was given up; Codex then runs directly.
class ServerUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two random version-4 UUIDs as 32 lower-case hex digits each.
std::string capability_token() {
  std::string token;
  for (int i = 0; i < 2; ++i) {
    for (char c : core::json::Uuid::v4().to_string()) {
      if (c != '-') token += c;
    }
  }
  return token;
}

// A file removed when the holder goes, whichever way the run ends.
class RemovedFile {
 public:
  explicit RemovedFile(fs::path path) : path_(std::move(path)) {}
  ~RemovedFile() { remove(); }
  RemovedFile(const RemovedFile&) = delete;
  RemovedFile& operator=(const RemovedFile&) = delete;
  void remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A new 0600 file in `folder` holding `content`; its path. Throws ServerUnavailable.
fs::path write_private_file(const fs::path& folder, std::string_view stem,
                            std::string_view content) {
  std::string path = (folder / (std::string(stem) + "XXXXXX")).string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw ServerUnavailable(std::strerror(errno));
  bool written = true;
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(path.c_str());
    throw ServerUnavailable("could not write " + path);
  }
  return path;
}

// The environment of every Codex process: the program's child environment without the wrapper's
// own variables.
core::git::EnvironmentBlock codex_environment() {
  core::git::EnvironmentBlock block = core::git::EnvironmentBlock::inherit();
  core::git::apply_child_environment(block);
  for (const char* name : {kEndpointVariable, kWorktreeVariable, kTokenVariable}) block.unset(name);
  return block;
}

enum class Streams { Inherited, ServerWithErrorPipe };

struct StartedCodex {
  pid_t pid = -1;
  int error_pipe = -1;  // the server's standard error, read end
};

// Starts `codex` from the search path. Throws StartFailure with the system's text.
StartedCodex spawn_codex(const std::vector<std::string>& args, core::git::EnvironmentBlock& env,
                         const std::optional<std::string>& cwd, Streams streams) {
  std::vector<std::string> words = {"codex"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams == Streams::ServerWithErrorPipe) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      throw StartFailure(std::strerror(errno));
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  }
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  core::git::keep_only_standard_streams(actions);
  // The wrapper ignores the terminal's signals while Codex runs; Codex gets the usual handling.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : kTerminalSignals) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  StartedCodex started;
  const int failed =
      ::posix_spawnp(&started.pid, "codex", &actions, &attributes, argv.data(), env.envp());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (failed != 0) {
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    throw StartFailure(std::strerror(failed));
  }
  started.error_pipe = pipe_fds[0];
  return started;
}

// The process's end as an exit code: its status, or 128 + the signal that ended it.
int wait_exit_code(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Ends the app server: terminate, then wait.
void stop_server(pid_t pid) {
  ::kill(pid, SIGTERM);
  wait_exit_code(pid);
}

// The one port the server's start-up lines name, shared with the thread that reads them.
struct PortSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<uint16_t> port;
  bool ended = false;
};

// Reads the server's standard error to its end, line by line, so that it never fills up; hands
// on the first listening port it names.
void read_startup_lines(int fd, std::shared_ptr<PortSlot> slot) {
  const auto take_line = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const auto port = parse_app_server_listen_line(line)) {
      std::lock_guard lock(slot->mutex);
      if (!slot->port) slot->port = port;
      slot->changed.notify_all();
    }
  };
  std::string pending;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      take_line(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  // The stream's last line may end without a line feed.
  if (!pending.empty()) take_line(std::move(pending));
  ::close(fd);
  std::lock_guard lock(slot->mutex);
  slot->ended = true;
  slot->changed.notify_all();
}

int run_direct(const std::vector<std::string>& args, const std::optional<std::string>& worktree) {
  core::git::EnvironmentBlock env = codex_environment();
  const StartedCodex codex = spawn_codex(args, env, worktree, Streams::Inherited);
  return wait_exit_code(codex.pid);
}

// The app-server road up to the running client; throws ServerUnavailable before the client runs
// (the server then stopped), StartFailure when the client cannot start.
int run_through_app_server(const fs::path& endpoint, const std::vector<std::string>& args,
                           const std::optional<std::string>& worktree) {
  ::unlink(endpoint.c_str());
  const fs::path folder = endpoint.parent_path();
  if (folder.empty()) throw ServerUnavailable("invalid Codex endpoint file");
  const std::string token = capability_token();
  RemovedFile token_file(write_private_file(folder, ".codex-token-", token));

  core::git::EnvironmentBlock env = codex_environment();
  StartedCodex server;
  try {
    server = spawn_codex({"app-server", "--listen", "ws://127.0.0.1:0", "--ws-auth",
                          "capability-token", "--ws-token-file", token_file.path().string()},
                         env, worktree, Streams::ServerWithErrorPipe);
  } catch (const StartFailure& e) {
    throw ServerUnavailable(e.what());
  }
  auto slot = std::make_shared<PortSlot>();
  std::thread(read_startup_lines, server.error_pipe, slot).detach();
  std::optional<uint16_t> port;
  {
    std::unique_lock lock(slot->mutex);
    slot->changed.wait_for(lock, kPortWait, [&] { return slot->port || slot->ended; });
    port = slot->port;
  }
  if (!port) {
    stop_server(server.pid);
    throw ServerUnavailable("Codex named no port");
  }
  try {
    const fs::path written = write_private_file(folder, ".codex-endpoint-",
                                                core::json::to_string(Endpoint{*port, token}));
    if (::rename(written.c_str(), endpoint.c_str()) != 0) {
      ::unlink(written.c_str());
      throw ServerUnavailable(std::strerror(errno));
    }
  } catch (const ServerUnavailable&) {
    stop_server(server.pid);
    throw;
  }
  token_file.remove();

  core::git::EnvironmentBlock client_env = codex_environment();
  client_env.set(kTokenVariable, token);
  std::vector<std::string> client_args = {"--remote", "ws://127.0.0.1:" + std::to_string(*port),
                                          "--remote-auth-token-env", kTokenVariable};
  client_args.insert(client_args.end(), args.begin(), args.end());
  int code = 1;
  try {
    const StartedCodex client = spawn_codex(client_args, client_env, worktree, Streams::Inherited);
    code = wait_exit_code(client.pid);
  } catch (const StartFailure&) {
    ::unlink(endpoint.c_str());
    stop_server(server.pid);
    throw;
  }
  ::unlink(endpoint.c_str());
  stop_server(server.pid);
  return code;
}

}  // namespace

int run_codex_with_app_server(const fs::path& endpoint, const std::vector<std::string>& args,
                              const std::optional<std::string>& worktree) {
  try {
    try {
      return run_through_app_server(endpoint, args, worktree);
    } catch (const ServerUnavailable&) {
      say("Vesk: Codex App Server unavailable, starting Codex directly.\n");
    }
    return run_direct(args, worktree);
  } catch (const StartFailure& e) {
    say(std::string("Vesk: could not start Codex: ") + e.what() + "\n");
    return 1;
  }
}

int run_codex_tui(const std::vector<std::string>& args) {
  // An interrupt is Codex's to handle, and a closing terminal ends Codex first: the wrapper lives
  // on to remove the endpoint file and stop the server.
  for (int number : kTerminalSignals) ::signal(number, SIG_IGN);
  const char* worktree_text = std::getenv(kWorktreeVariable);
  const std::optional<std::string> worktree =
      worktree_text ? std::optional<std::string>(worktree_text) : std::nullopt;
  const char* endpoint = std::getenv(kEndpointVariable);
  if (endpoint == nullptr) {
    try {
      return run_direct(args, worktree);
    } catch (const StartFailure& e) {
      say(std::string("Vesk: could not start Codex: ") + e.what() + "\n");
      return 1;
    }
  }
  return run_codex_with_app_server(endpoint, args, worktree);
}

}  // namespace vesk::desktop::agents
