#include "desktop/shell/single_instance.hpp"

#include <fcntl.h>
#include <openssl/sha.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fs/private_folder.hpp"
#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {

struct InstanceThread {
  std::thread thread;
};

namespace {

constexpr auto kHandoverPatience = std::chrono::seconds(15);
constexpr size_t kHandoverLimit = 1 << 20;

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) {
    throw ShellError(ShellErrorKind::Io, "The instance socket path " + text + " is too long.");
  }
  text.copy(address.sun_path, text.size());
  return address;
}

bool peer_is_us(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads up to a line feed (not kept).
std::optional<std::string> read_line(int fd) {
  std::string line;
  char buffer[4096];
  while (line.size() < kHandoverLimit) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<size_t>(n));
    if (size_t end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

std::string hex_digest(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 8; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::filesystem::path instance_socket_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = runtime && *runtime ? std::filesystem::path(runtime) / "vesk"
                                                     : std::filesystem::path("/tmp") / ("vesk-" + std::to_string(getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw_errno("Could not create " + folder.string());
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) throw_errno("Could not inspect " + folder.string());
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    throw ShellError(ShellErrorKind::Io,
                     "The folder " + folder.string() +
                         " for Vesk's instance sockets is not a folder of this user's alone (another user may have "
                         "made it first, or it is open to others). Remove it, or set XDG_RUNTIME_DIR to a private "
                         "folder of your own.");
  }
  return folder;
}

std::filesystem::path instance_socket_path(const std::filesystem::path& data_folder) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(data_folder, ec);
  if (ec) absolute = std::filesystem::absolute(data_folder);
  return instance_socket_folder() / (hex_digest(absolute.string()) + ".sock");
}

namespace {

// Two names, so that a home that is also the data folder does not lock itself out.
constexpr const char* kDataLockFile = "instance.lock";
constexpr const char* kHomeLockFile = "home.lock";

// Creates `folder` (0700 for what is missing) and takes the lock of `folder`/`name` without
// waiting: its descriptor, or -1 when another process holds it.
int take_lock(const std::filesystem::path& folder, const char* name) {
  try {
    core::fs::create_private_folders(folder);
  } catch (const std::system_error& e) {
    throw ShellError(ShellErrorKind::Io, "Could not create " + folder.string() + ": " + e.code().message());
  }
  const std::filesystem::path lock_path = folder / name;
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw_errno("Could not open " + lock_path.string());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    ::close(fd);
    if (saved == EWOULDBLOCK) return -1;
    errno = saved;
    throw_errno("Could not lock " + lock_path.string());
  }
  return fd;
}

// The socket path that the home's running instance wrote into its lock file, if any.
std::optional<std::filesystem::path> recorded_socket(const std::filesystem::path& home) {
  int fd = ::open((home / kHomeLockFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n)));
}

// Hands over to the instance listening on `socket_path`: its page, or nothing when none answers.
std::optional<std::string> hand_over_at(const std::filesystem::path& socket_path, const std::string& message) {
  sockaddr_un address = socket_address(socket_path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw_errno("Could not create a socket");
  std::optional<std::string> page;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (peer_is_us(fd) && write_all(fd, message)) {
      if (auto line = read_line(fd)) {
        try {
          page = json::from_str<HandoverReply>(*line).page;
        } catch (const json::Error&) {
        }
      }
    }
  }
  ::close(fd);
  return page;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& data_folder,
                                                        const std::filesystem::path& home) {
  const int data_lock_fd = take_lock(data_folder, kDataLockFile);
  if (data_lock_fd < 0) return nullptr;
  int home_lock_fd = -1;
  try {
    home_lock_fd = take_lock(home, kHomeLockFile);
  } catch (...) {
    ::close(data_lock_fd);
    throw;
  }
  if (home_lock_fd < 0) {
    ::close(data_lock_fd);
    return nullptr;
  }
  // From here on the locks stay taken whatever happens to the socket: without it a second start
  // cannot hand over, but it still finds the locks and stops instead of running on the same home.
  std::unique_ptr<SingleInstance> instance(new SingleInstance(data_lock_fd, home_lock_fd));
  try {
    instance->listen(instance_socket_path(data_folder));
  } catch (const ShellError& error) {
    instance->socket_failure_ = error.what();
  }
  // A start on the same home with another data folder finds this instance through the home's lock;
  // without a socket the lock names none, so that no stale path of an ended instance is followed.
  const std::string recorded = instance->socket_path_.string();
  if (::ftruncate(home_lock_fd, 0) != 0 ||
      ::pwrite(home_lock_fd, recorded.data(), recorded.size(), 0) != static_cast<ssize_t>(recorded.size())) {
    throw_errno("Could not write " + (home / kHomeLockFile).string());
  }
  return instance;
}

void SingleInstance::listen(const std::filesystem::path& socket_path) {
  sockaddr_un address = socket_address(socket_path);
  // Non-blocking: the thread that answers second starts takes what waits and never blocks in accept.
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0) throw_errno("Could not create the instance socket");
  // Holding the lock, any socket left at this path is a stale one of an ended instance.
  ::unlink(socket_path.c_str());
  mode_t old_mask = ::umask(077);
  int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd, 8) != 0) {
    int saved = errno;
    ::close(listen_fd);
    errno = saved;
    throw_errno("Could not listen on " + socket_path.string());
  }
  listen_fd_ = listen_fd;
  socket_path_ = socket_path;
}

SingleInstance::SingleInstance(int data_lock_fd, int home_lock_fd)
    : data_lock_fd_(data_lock_fd), home_lock_fd_(home_lock_fd), thread_(std::make_unique<InstanceThread>()) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(home_lock_fd_);
    ::close(data_lock_fd_);
    throw_errno("Could not create a pipe");
  }
}

void SingleInstance::serve(std::string page, std::function<void(const Handover&)> on_second_start) {
  if (listen_fd_ < 0 || thread_->thread.joinable()) return;
  page_ = std::move(page);
  on_second_start_ = std::move(on_second_start);
  thread_->thread = std::thread([this] { answer_second_starts(); });
}

SingleInstance::~SingleInstance() {
  char stop = 1;
  (void)!::write(wake_[1], &stop, 1);
  if (thread_->thread.joinable()) thread_->thread.join();
  if (listen_fd_ >= 0) {
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
  }
  ::close(wake_[0]);
  ::close(wake_[1]);
  // The home's lock file keeps its content: the next holder replaces it.
  ::close(home_lock_fd_);
  ::close(data_lock_fd_);
}

namespace {

// A second start that connected and has not sent its whole line yet.
struct WaitingStart {
  int fd;
  std::string line;
  std::chrono::steady_clock::time_point end;
};

// How long a connection has to send its line, and how many wait for theirs at once (a new one
// takes the place of the oldest). They are all waited for together, so that connections that
// never finish their line cannot keep a second start from being answered.
constexpr auto kFirstLineWait = std::chrono::seconds(5);
constexpr size_t kMaxWaitingStarts = 16;

// Reads what `waiting` sent without waiting: its line once whole, an empty optional while it is
// not, and false when the connection is to be closed (ended, failed or too long).
bool read_waiting(WaitingStart& waiting, std::optional<std::string>& line) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(waiting.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    waiting.line.append(buffer, static_cast<size_t>(n));
    if (size_t end = waiting.line.find('\n'); end != std::string::npos) {
      line = waiting.line.substr(0, end);
      return true;
    }
    if (waiting.line.size() >= kHandoverLimit) return false;
  }
}

}  // namespace

void SingleInstance::answer_second_starts() {
  pthread_setname_np(pthread_self(), "vesk-instance");
  std::string reply;
  try {
    reply = json::to_string(HandoverReply{page_}) + "\n";
  } catch (const json::Error&) {
    reply = json::to_string(HandoverReply{}) + "\n";
  }
  std::vector<WaitingStart> waiting;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign({{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}});
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const WaitingStart& start : waiting) {
      fds.push_back({start.fd, POLLIN, 0});
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(start.end - now).count();
      const int left_ms = static_cast<int>(std::max<int64_t>(left, 0));
      timeout = timeout < 0 ? left_ms : std::min(timeout, left_ms);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    const auto polled = std::chrono::steady_clock::now();
    std::vector<WaitingStart> still;
    for (size_t i = 0; i < waiting.size(); ++i) {
      WaitingStart& start = waiting[i];
      std::optional<std::string> line;
      bool keep = fds[2 + i].revents == 0 || read_waiting(start, line);
      if (line) {
        Handover handover;
        try {
          handover = json::from_str<Handover>(*line);
        } catch (const json::Error&) {
        }
        write_all(start.fd, reply);
        if (on_second_start_) on_second_start_(handover);
        keep = false;
      }
      if (keep && polled < start.end) {
        still.push_back(std::move(start));
      } else {
        ::close(start.fd);
      }
    }
    waiting.swap(still);
    if (fds[0].revents == 0) continue;
    // A few at a time, so that the ones already waiting are read between them.
    for (size_t taken = 0; taken < kMaxWaitingStarts; ++taken) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;
      if (!peer_is_us(fd)) {
        ::close(fd);
        continue;
      }
      if (waiting.size() >= kMaxWaitingStarts) {
        ::close(waiting.front().fd);
        waiting.erase(waiting.begin());
      }
      waiting.push_back({fd, {}, std::chrono::steady_clock::now() + kFirstLineWait});
    }
  }
  for (const WaitingStart& start : waiting) ::close(start.fd);
}

std::string hand_over(const std::filesystem::path& data_folder, const std::filesystem::path& home,
                      const Handover& handover) {
  std::string message;
  try {
    message = json::to_string(handover) + "\n";
  } catch (const json::Error&) {
    message = json::to_string(Handover{{}, ""}) + "\n";
  }
  // This start's own socket folder may be unusable while the running instance is reachable
  // through the socket its home's lock names (it may have been started with another runtime folder).
  std::optional<std::filesystem::path> own_socket;
  std::string own_failure;
  try {
    own_socket = instance_socket_path(data_folder);
  } catch (const ShellError& error) {
    own_failure = error.what();
  }
  const std::string running = "Vesk is already running for " + data_folder.string() + " or " + home.string();
  const auto deadline = std::chrono::steady_clock::now() + kHandoverPatience;
  for (;;) {
    // The instance on this data folder, else the one on this home (it may use another data folder).
    if (own_socket) {
      if (auto page = hand_over_at(*own_socket, message)) return *page;
    }
    auto recorded = recorded_socket(home);
    if (recorded && recorded != own_socket) {
      if (auto page = hand_over_at(*recorded, message)) return *page;
    }
    if (!own_socket && !recorded) {
      // The running instance has no socket either: it met the same folder, and nothing will answer.
      throw ShellError(ShellErrorKind::AlreadyRunning, running + ", and this start cannot reach it. " + own_failure);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw ShellError(ShellErrorKind::AlreadyRunning,
                       running + " but did not answer." + (own_failure.empty() ? "" : " " + own_failure));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vesk::desktop::shell
