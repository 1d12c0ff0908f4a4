#include "desktop/browser/host_link.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "core/git/child_descriptors.hpp"
#include "desktop/browser/link_reader.hpp"

extern char** environ;

namespace vesk::desktop::browser {
namespace {

namespace protocol = browser_protocol;
using Clock = std::chrono::steady_clock;

std::atomic<uint32_t> link_counter{0};

std::string system_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// True once `pid` has ended; the child stays unreaped, so its pid and process group cannot be
// taken by another process meanwhile. A failed query counts as still running.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid == pid;
}

// Kills what is left of the host's process group, then reaps the host.
void end_host(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// What a launch has made so far, undone unless the launch succeeds.
struct LaunchUndo {
  std::filesystem::path folder;
  std::unique_ptr<FrameBuffer> frames;
  pty_daemon::Fd listener;
  std::filesystem::path socket_path;
  pid_t pid = -1;
  bool reaped = false;

  ~LaunchUndo() {
    if (pid > 0 && !reaped) end_host(pid);
    listener.reset();
    if (!socket_path.empty()) ::unlink(socket_path.c_str());
    frames.reset();
    if (!folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }
};

void make_link_folder(LaunchUndo& undo, const std::filesystem::path& parent) {
  const std::filesystem::path folder =
      parent / ("browser-" + std::to_string(::getpid()) + "-" + std::to_string(link_counter++));
  if (::mkdir(folder.c_str(), 0700) != 0) throw HostLinkError::link(system_text(errno));
  undo.folder = folder;
}

void listen_on_socket(LaunchUndo& undo) {
  const std::filesystem::path path = undo.folder / "host.sock";
  sockaddr_un address{};
  if (path.native().size() >= sizeof address.sun_path) {
    throw HostLinkError::link("the socket path " + path.string() + " is too long");
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  pty_daemon::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) throw HostLinkError::link(system_text(errno));
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0) throw HostLinkError::link(system_text(bind_errno));
  undo.socket_path = path;
  if (::listen(fd.get(), 8) != 0) throw HostLinkError::link(system_text(errno));
  undo.listener = std::move(fd);
}

void start_host(LaunchUndo& undo, const std::filesystem::path& program) {
  const std::string socket = undo.socket_path.string();
  const std::string frames = (undo.folder / "frames").string();
  const std::string cache = (undo.folder / "cache").string();
  const std::string program_text = program.string();
  std::vector<char*> argv = {const_cast<char*>(program_text.c_str()), const_cast<char*>("--socket"),
                             const_cast<char*>(socket.c_str()),       const_cast<char*>("--frames"),
                             const_cast<char*>(frames.c_str()),       const_cast<char*>("--cache"),
                             const_cast<char*>(cache.c_str()),        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  core::git::keep_only_standard_streams(actions);
  // Its own process group, so that ending the host ends the browser it started too.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw HostLinkError::start(system_text(rc));
  undo.pid = pid;
}

// The peer's process id; -1 when the socket cannot say.
pid_t peer_pid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
  return credentials.pid;
}

pty_daemon::Fd wait_for_host(LaunchUndo& undo, const LinkTimes& times) {
  const auto start = Clock::now();
  for (;;) {
    // Take waiting connections; any whose peer is not the host is closed and forgotten.
    for (;;) {
      const int fd = ::accept4(undo.listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        throw HostLinkError::link(system_text(errno));
      }
      pty_daemon::Fd connection(fd);
      if (peer_pid(fd) == undo.pid) return connection;
    }
    int status = 0;
    const pid_t waited = ::waitpid(undo.pid, &status, WNOHANG);
    if (waited < 0) throw HostLinkError::link(system_text(errno));
    if (waited == undo.pid) {
      undo.reaped = true;
      throw HostLinkError::exited_before_connect(status);
    }
    if (Clock::now() - start > times.connect) {
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(times.connect).count();
      throw HostLinkError::connect_timeout(static_cast<uint64_t>(seconds));
    }
    std::this_thread::sleep_for(times.poll);
  }
}

}  // namespace

std::shared_ptr<HostLink> HostLink::launch(const LinkLaunch& how,
                                           std::weak_ptr<LinkListener> listener) {
  LaunchUndo undo;
  make_link_folder(undo, how.parent);
  try {
    undo.frames = std::make_unique<FrameBuffer>(undo.folder / "frames");
  } catch (const FrameError& e) {
    throw HostLinkError::frame_memory(e);
  }
  listen_on_socket(undo);
  start_host(undo, how.program);
  auto connection = std::make_shared<LinkConnection>();
  connection->socket = wait_for_host(undo, how.times);
  // Nobody else can connect from here on.
  undo.listener.reset();
  ::unlink(undo.socket_path.c_str());
  undo.socket_path.clear();
  try {
    start_link_reader(connection, std::move(listener));
  } catch (const std::system_error& e) {
    throw HostLinkError::link(e.what());
  }
  std::shared_ptr<HostLink> link(new HostLink(std::move(undo.folder), std::move(undo.frames),
                                              undo.pid, std::move(connection), how.times));
  undo.folder.clear();
  undo.pid = -1;
  return link;
}

HostLink::HostLink(std::filesystem::path folder, std::unique_ptr<FrameBuffer> frames, pid_t pid,
                   std::shared_ptr<LinkConnection> connection, LinkTimes times)
    : folder_(std::move(folder)),
      frames_(std::move(frames)),
      connection_(std::move(connection)),
      times_(times),
      pid_(pid) {}

HostLink::~HostLink() {
  if (!connection_->closed.load()) {
    try {
      send(protocol::to_host::Shutdown{});
    } catch (const HostLinkError&) {
    }
  }
  {
    std::lock_guard guard(process_lock_);
    const auto start = Clock::now();
    while (!has_ended(pid_) && Clock::now() - start < times_.shutdown_grace) {
      std::this_thread::sleep_for(times_.poll);
    }
    end_host(pid_);
  }
  // Wakes the reading thread, which then delivers its notice and lets go of the socket.
  ::shutdown(connection_->socket.get(), SHUT_RDWR);
  frames_->release();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void HostLink::send(const protocol::ToHost& message) {
  if (connection_->closed.load()) throw HostLinkError::closed();
  std::string line = protocol::serialize_to_host(message);
  line.push_back('\n');
  std::lock_guard guard(writer_lock_);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::send(connection_->socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw HostLinkError::link(system_text(errno));
    }
    if (n == 0) throw HostLinkError::link("failed to write whole buffer");
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void HostLink::copy_frame(uint8_t slot, uint32_t width, uint32_t height,
                          std::vector<uint8_t>& into) {
  try {
    frames_->copy(slot, width, height, into);
  } catch (const FrameError& e) {
    throw HostLinkError::frame_memory(e);
  }
}

bool HostLink::is_host_running() {
  if (connection_->closed.load()) return false;
  std::lock_guard guard(process_lock_);
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid != pid_;
}

}  // namespace vesk::desktop::browser
