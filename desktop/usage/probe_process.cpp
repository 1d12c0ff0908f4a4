#include "desktop/usage/probe_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/fs/lossy_utf8.hpp"
#include "core/git/child_descriptors.hpp"
#include "core/git/child_environment.hpp"

namespace vesk::desktop::usage {

namespace {

std::string system_text(int error) {
  return std::system_category().message(error);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Blocks SIGPIPE on this thread while writing, so a tool that already exited makes the write fail
// with EPIPE; a SIGPIPE raised by that write is consumed before the old mask returns.
class BlockedSigpipe {
 public:
  BlockedSigpipe() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~BlockedSigpipe() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&old_, SIGPIPE) != 1) {
      timespec zero{};
      sigtimedwait(&set_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  BlockedSigpipe(const BlockedSigpipe&) = delete;
  BlockedSigpipe& operator=(const BlockedSigpipe&) = delete;

 private:
  sigset_t set_;
  sigset_t old_;
};

// File actions and attributes of one spawn, released however the spawn ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Waits up to `limit` for the child to exit without reaping it (its pid, and so its process
// group, stays reserved until the caller reaps it).
void wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    while (::poll(&entry, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
    if (info.si_pid == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void LineChannel::push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  changed_.notify_all();
}

void LineChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::optional<std::string> LineChannel::pop(std::chrono::steady_clock::time_point deadline,
                                            bool& closed) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [this] { return !lines_.empty() || closed_; });
  closed = false;
  if (!lines_.empty()) {
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  closed = closed_;
  return std::nullopt;
}

ProbeProcess::ProbeProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& folder, std::chrono::nanoseconds budget)
    : ProbeProcess(program, args, folder, budget, core::git::EnvironmentBlock::inherit(),
                   InvalidUtf8Line::EndsOutput) {}

ProbeProcess::ProbeProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& folder, std::chrono::nanoseconds budget,
                           core::git::EnvironmentBlock env, InvalidUtf8Line invalid_utf8) {
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    throw ProbeFailure(system_text(error), error);
  }
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    throw ProbeFailure(system_text(error), error);
  }
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  core::git::apply_child_environment(env);

  SpawnSetup setup;
  // The child's ends become its 0 and 1 (dup2 clears close-on-exec on the copies only).
  posix_spawn_file_actions_adddup2(&setup.actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
  core::git::keep_only_standard_streams(setup.actions);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv_text[0].c_str(), &setup.actions, &setup.attributes,
                                  argv.data(), env.envp());
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (error != 0) {
    close_fd(in_fd_);
    close_fd(out_fd_);
    throw ProbeFailure(system_text(error), error);
  }
  pid_ = pid;
  set_ = core::git::ChildSet::current();
  if (set_) set_->join(pid_);
  deadline_ = std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget);

  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) {
    const int stop_error = errno;
    end();
    throw ProbeFailure(system_text(stop_error), stop_error);
  }
  try {
    reader_ = std::thread([this, out = out_fd_, stop = stop_fd_, invalid_utf8] {
      read_lines(out, stop, invalid_utf8);
    });
  } catch (const std::system_error&) {
    end();
    throw;
  }
}

ProbeProcess::~ProbeProcess() {
  end();
}

void ProbeProcess::write_line(const json::Value& message) {
  std::string line = json::to_string(message);
  line.push_back('\n');
  if (in_fd_ < 0) throw ProbeFailure("could not write to the CLI: " + system_text(EPIPE), EPIPE);
  BlockedSigpipe guard;
  size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(in_fd_, line.data() + written, line.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw ProbeFailure("could not write to the CLI: " + system_text(error), error);
    }
    written += static_cast<size_t>(n);
  }
}

std::optional<json::Value> ProbeProcess::wait_for(
    const std::function<bool(const json::Value&)>& test, WaitOutcome& outcome) {
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline_) {
      outcome = WaitOutcome::Timeout;
      return std::nullopt;
    }
    bool closed = false;
    std::optional<std::string> line = channel_.pop(deadline_, closed);
    if (!line) {
      outcome = closed ? WaitOutcome::Closed : WaitOutcome::Timeout;
      return std::nullopt;
    }
    json::Value value;
    try {
      value = json::parse(*line);
    } catch (const std::exception&) {
      continue;  // a banner, an empty or partial line
    }
    if (test(value)) {
      outcome = WaitOutcome::Answer;
      return value;
    }
  }
}

std::optional<std::string> ProbeProcess::next_line(std::chrono::steady_clock::time_point until,
                                                   bool& closed) {
  return channel_.pop(until, closed);
}

void ProbeProcess::close_input() {
  close_fd(in_fd_);
}

bool ProbeProcess::exited() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return true;
  }
  return info.si_pid == pid_;
}

void ProbeProcess::end() {
  close_fd(in_fd_);
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    wait_for_exit(pid_, std::chrono::seconds(1));
    if (set_) set_->leave(pid_);
    // The leader is not reaped yet, so the group id still names this group alone.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (reader_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
    reader_.join();
  }
  close_fd(stop_fd_);
  close_fd(out_fd_);
}

// The reader thread: splits the output into lines (final "\n", then a "\r" before it, removed)
// until the end of the output, a read error, a line that is not UTF-8 when that ends the output,
// or the stop signal; then ends the channel. A line longer than kMaxProbeLineBytes is passed over
// up to its end, so one line never holds more memory than that.
void ProbeProcess::read_lines(int out_fd, int stop_fd, InvalidUtf8Line invalid_utf8) {
  pthread_setname_np(pthread_self(), "vesk-usage-read");
  std::string pending;
  bool dropping = false;
  char buffer[8192];
  // Queues the line; false when it ends the output.
  auto deliver = [this, invalid_utf8](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!core::fs::is_valid_utf8(line)) return invalid_utf8 == InvalidUtf8Line::Skipped;
    channel_.push(std::move(line));
    return true;
  };
  for (bool reading = true; reading;) {
    pollfd entries[2] = {{out_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (entries[1].revents != 0) break;
    ssize_t n = ::read(out_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 && !dropping && !pending.empty()) deliver(std::move(pending));
      break;
    }
    std::string_view data(buffer, static_cast<size_t>(n));
    while (!data.empty()) {
      const size_t newline = data.find('\n');
      const std::string_view piece = data.substr(0, newline);
      if (!dropping && pending.size() + piece.size() > kMaxProbeLineBytes) {
        dropping = true;
        pending = std::string();
      }
      if (!dropping) pending.append(piece);
      if (newline == std::string_view::npos) break;
      if (!dropping && !deliver(std::exchange(pending, std::string()))) {
        reading = false;
        break;
      }
      dropping = false;
      data.remove_prefix(newline + 1);
    }
  }
  channel_.close();
}

std::string probe_failure_text(std::string_view provider, WaitOutcome outcome) {
  return std::string(provider) +
         (outcome == WaitOutcome::Timeout ? " did not answer in time" : " closed the connection");
}

}  // namespace vesk::desktop::usage
