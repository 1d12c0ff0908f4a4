#include "core/git/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/files/text.hpp"
#include "core/git/child_descriptors.hpp"

namespace vesk::core::git {
namespace {

namespace files = core::files;

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(int code, const char* what) {
  throw std::system_error(code, std::generic_category(), what);
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

[[noreturn]] void throw_start_errno(int code, const char* what) {
  throw ChildStartError(code, what);
}

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_start_errno(errno, "pipe");
  return {Fd(fds[0]), Fd(fds[1])};
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw_errno(errno, "fcntl");
}

// Blocks SIGPIPE on this thread while the child's standard input is written, so a child that
// exits early makes write fail with EPIPE instead of ending the program; a SIGPIPE raised by
// our own writes is consumed before the old mask returns.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigemptyset(&pending);
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{};
        sigtimedwait(&pipe_set_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

pid_t spawn(ChildCommand& child, int stdin_fd, int stdout_fd, int stderr_fd) {
  // The system reads the program, each argument, the working folder and each environment entry
  // as C strings: one with a NUL would start a command cut short, so none is started.
  if (files::has_nul(child.program) || files::has_nul(child.cwd.native()) ||
      child.env.holds_nul() ||
      std::any_of(child.args.begin(), child.args.end(),
                  [](const std::string& arg) { return files::has_nul(arg); })) {
    throw ChildStartError(EINVAL, "posix_spawn");
  }
  SpawnSetup setup;
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions_, stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions_, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions_, stderr_fd, STDERR_FILENO);
  if (!child.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions_, child.cwd.c_str());
  keep_only_standard_streams(setup.actions_);

  // Own process group, so that a time limit can end the child and everything it started;
  // a clean signal mask and default dispositions whatever this program changed.
  if (!child.own_session) posix_spawnattr_setpgroup(&setup.attr_, 0);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&setup.attr_, &empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  const short group = child.own_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&setup.attr_, group | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(child.program.data());
  for (auto& arg : child.args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, child.program.c_str(), &setup.actions_, &setup.attr_, argv.data(),
                          child.env.envp());
  if (rc != 0) {
    std::error_code ignored;
    if (!child.cwd.empty() && !std::filesystem::is_directory(child.cwd, ignored)) {
      throw ChildStartError(rc, "chdir", true);
    }
    throw_start_errno(rc, "posix_spawn");
  }
  return pid;
}

int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the child without a limit.
int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw_errno(errno, "waitpid");
  }
  return status;
}

// Reads what is available on a non-blocking descriptor, keeping at most `keep` bytes in `sink`
// (what comes past it is read and dropped); returns false at end of file.
bool drain(int fd, std::string& sink, std::optional<size_t> keep = std::nullopt) {
  char dropped[4096];
  while (true) {
    ssize_t n = 0;
    if (keep && sink.size() >= *keep) {
      n = ::read(fd, dropped, sizeof dropped);
    } else {
      const size_t old = sink.size();
      const size_t room = keep ? std::min<size_t>(65536, *keep - old) : 65536;
      sink.resize(old + room);
      n = ::read(fd, sink.data() + old, room);
      sink.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    }
    if (n > 0) continue;
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    throw_errno(errno, "read");
  }
}

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

thread_local std::shared_ptr<ChildSet> current_child_set;

}  // namespace

// A child of run_child in the set of its thread's scope, if any. The child is reaped under the
// set's lock, and end_all signals under it, so a pid is never signalled once it may be reused.
class ChildSetMember {
 public:
  ChildSetMember(std::shared_ptr<ChildSet> set, pid_t pid) : set_(std::move(set)), pid_(pid) {
    if (!set_) return;
    std::lock_guard lock(set_->mutex_);
    if (set_->ended_) kill_group(pid_);
    set_->running_.insert(pid_);
  }
  ~ChildSetMember() {
    if (!set_) return;
    std::lock_guard lock(set_->mutex_);
    set_->running_.erase(pid_);
  }
  ChildSetMember(const ChildSetMember&) = delete;
  ChildSetMember& operator=(const ChildSetMember&) = delete;

  // Waits for the child to end and reaps it; its wait status.
  int wait() {
    if (!set_) return wait_blocking(pid_);
    siginfo_t info{};
    while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) throw_errno(errno, "waitid");
    }
    std::lock_guard lock(set_->mutex_);
    set_->running_.erase(pid_);
    return wait_blocking(pid_);
  }
  // Reaps the child if it has ended: its pid then, 0 while it runs, -1 on failure.
  pid_t try_reap(int& status) {
    if (!set_) return ::waitpid(pid_, &status, WNOHANG);
    std::lock_guard lock(set_->mutex_);
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) set_->running_.erase(pid_);
    return done;
  }

 private:
  std::shared_ptr<ChildSet> set_;
  pid_t pid_;
};

void ChildSet::end_all() {
  std::vector<std::weak_ptr<ChildSet>> nested;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (const pid_t pid : running_) kill_group(pid);
    nested = nested_;
  }
  for (const auto& weak : nested) {
    if (const auto inner = weak.lock()) inner->end_all();
  }
}

std::shared_ptr<ChildSet> ChildSet::current() {
  return current_child_set;
}

void ChildSet::join(pid_t pid) {
  std::lock_guard lock(mutex_);
  if (ended_) kill_group(pid);
  running_.insert(pid);
}

void ChildSet::leave(pid_t pid) {
  std::lock_guard lock(mutex_);
  running_.erase(pid);
}

void ChildSet::nest(const std::shared_ptr<ChildSet>& inner) {
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(nested_, [](const std::weak_ptr<ChildSet>& weak) { return weak.expired(); });
    const bool known = std::any_of(nested_.begin(), nested_.end(),
                                   [&](const auto& weak) { return weak.lock() == inner; });
    if (!known) nested_.push_back(inner);
    ended = ended_;
  }
  if (ended) inner->end_all();
}

ChildSetScope::ChildSetScope(std::shared_ptr<ChildSet> set)
    : previous_(std::exchange(current_child_set, std::move(set))) {
  if (previous_ && current_child_set && previous_ != current_child_set) {
    previous_->nest(current_child_set);
  }
}

ChildSetScope::~ChildSetScope() {
  current_child_set = std::move(previous_);
}

ChildOutcome run_child(ChildCommand& child, std::optional<std::chrono::milliseconds> limit) {
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  std::optional<Pipe> in;
  if (child.input) in = make_pipe();
  std::optional<SigpipeGuard> sigpipe;
  if (in) sigpipe.emplace();

  const pid_t pid = spawn(child, in ? in->read.get() : -1, out.write.get(), err.write.get());
  ChildSetMember member(current_child_set, pid);
  out.write.reset();
  err.write.reset();
  Fd in_write;
  if (in) {
    in->read.reset();
    in_write = std::move(in->write);
    set_nonblocking(in_write.get());
  }
  set_nonblocking(out.read.get());
  set_nonblocking(err.read.get());

  const bool limited = limit.has_value();
  const Clock::time_point deadline =
      Clock::now() + (limited ? *limit : std::chrono::milliseconds(0));
  ChildOutcome outcome;
  size_t written = 0;
  const std::string empty;
  const std::string& input = child.input ? *child.input : empty;
  if (in_write.get() >= 0 && input.empty()) in_write.reset();

  // Ends the whole group at the limit; reports the child's own end when it had already exited
  // (and, where the outputs end the run, both had reached their end).
  auto end_at_limit = [&]() {
    int status = 0;
    pid_t done = member.try_reap(status);
    kill_group(pid);
    const bool outputs_in = out.read.get() < 0 && err.read.get() < 0;
    if (done == pid && (outputs_in || !child.outputs_end_run)) {
      outcome.exit_code = exit_code_of(status);
      return;
    }
    if (done != pid) member.wait();
    outcome.timed_out = true;
    outcome.exit_code = -1;
  };

  try {
    while (out.read.get() >= 0 || err.read.get() >= 0 || in_write.get() >= 0) {
      pollfd fds[3];
      nfds_t count = 0;
      if (out.read.get() >= 0) fds[count++] = {out.read.get(), POLLIN, 0};
      if (err.read.get() >= 0) fds[count++] = {err.read.get(), POLLIN, 0};
      if (in_write.get() >= 0) fds[count++] = {in_write.get(), POLLOUT, 0};
      int timeout = -1;
      if (limited) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(left, 1 << 30)));
      }
      int ready = ::poll(fds, count, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        int code = errno;
        kill_group(pid);
        member.wait();
        throw_errno(code, "poll");
      }
      if (ready == 0 && limited && Clock::now() >= deadline) {
        end_at_limit();
        return outcome;
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == out.read.get()) {
          if (!drain(out.read.get(), outcome.out)) out.read.reset();
        } else if (fds[i].fd == err.read.get()) {
          if (!drain(err.read.get(), outcome.err, child.err_keep)) err.read.reset();
        } else if (fds[i].fd == in_write.get()) {
          // A child that stops reading (or exits) ends the writing; its exit status decides.
          ssize_t n = ::write(in_write.get(), input.data() + written, input.size() - written);
          if (n > 0) written += static_cast<size_t>(n);
          if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
            in_write.reset();
        }
      }
      if ((child.out_limit && outcome.out.size() > *child.out_limit) ||
          (child.err_limit && outcome.err.size() > *child.err_limit)) {
        kill_group(pid);
        member.wait();
        outcome.over_limit = true;
        outcome.exit_code = -1;
        return outcome;
      }
    }
  } catch (...) {
    kill_group(pid);
    member.wait();
    throw;
  }

  if (!limited) {
    outcome.exit_code = exit_code_of(member.wait());
    return outcome;
  }
  // The pipes are closed; the child exits at once unless it closed them early on purpose.
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    int status = 0;
    pid_t done = member.try_reap(status);
    if (done == pid) {
      outcome.exit_code = exit_code_of(status);
      return outcome;
    }
    if (done < 0 && errno != EINTR) throw_errno(errno, "waitpid");
    if (Clock::now() >= deadline) {
      end_at_limit();
      return outcome;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

PipedChild start_piped_child(ChildCommand& child) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null.get() < 0) throw_start_errno(errno, "open");
  const pid_t pid = spawn(child, in.read.get(), out.write.get(), null.get());
  return {pid, in.write.release(), out.read.release()};
}

ChildOutcome run_with_deadline(ChildCommand& child, std::string input,
                               std::chrono::milliseconds limit) {
  child.input = std::move(input);
  return run_child(child, limit);
}

}  // namespace vesk::core::git
