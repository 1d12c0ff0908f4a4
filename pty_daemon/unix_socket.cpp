#include "pty_daemon/unix_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pty_daemon/error.hpp"
#include "pty_daemon/utf8_stream_decoder.hpp"

namespace vesk::pty_daemon {
namespace {

using Clock = std::chrono::steady_clock;

// How often a reader whose line holds shared bytes past its hold limit looks whether another
// reader waits for them.
constexpr auto kHoldLook = std::chrono::milliseconds(50);

sockaddr_un socket_address(const std::string& path) {
  if (path.size() > kMaxSocketPath) {
    throw DaemonError(DaemonError::Kind::Io, "the socket path " + path + " is too long");
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

}  // namespace

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Fd listen_unix(const std::string& path) {
  const sockaddr_un addr = socket_address(path);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) throw os_error("could not create the daemon socket", errno);
  // The socket file is private from its creation on.
  const mode_t old_mask = ::umask(077);
  const int rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int bind_errno = errno;
  ::umask(old_mask);
  if (rc != 0) throw os_error("could not bind " + path, bind_errno);
  if (::chmod(path.c_str(), 0600) != 0) throw os_error("could not make " + path + " private", errno);
  if (::listen(fd.get(), 64) != 0) throw os_error("could not listen on " + path, errno);
  return fd;
}

std::optional<Fd> accept_unix(int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return std::nullopt;
    throw os_error("could not accept a daemon client", errno);
  }
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

Fd connect_unix(const std::string& path, std::optional<std::chrono::milliseconds> limit) {
  const sockaddr_un addr = socket_address(path);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw os_error("could not create a socket", errno);
  // The send time-out bounds the wait for room in the listener's queue; it stays on the socket
  // for the caller, which sets the link's own limits next.
  if (limit) bound_socket_writes(fd.get(), std::max(*limit, std::chrono::milliseconds(1)));
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    if (limit && err == EAGAIN) {
      throw DaemonError(DaemonError::Kind::TimedOut, "the daemon did not answer in time");
    }
    throw os_error("could not connect to " + path, err,
                   err == ENOENT ? DaemonError::Kind::NotFound : DaemonError::Kind::Io);
  }
  return fd;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error("could not write to the daemon link", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void bound_socket_writes(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    throw os_error("could not bound the daemon link's writes", errno);
  }
}

bool LineBudget::take(const void* holder, size_t bytes) {
  std::unique_lock lock(mutex_);
  const auto fits = [&] { return used_ + bytes <= limit_ || past_ == nullptr || past_ == holder; };
  const bool waits = !fits();
  if (waits) {
    ++waiting_;
    freed_.wait(lock, fits);
    --waiting_;
  }
  if (used_ + bytes > limit_) past_ = holder;
  used_ += bytes;
  return waits;
}

void LineBudget::give_back(const void* holder, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
    if (past_ == holder) past_ = nullptr;
  }
  freed_.notify_all();
}

LineReader::~LineReader() {
  // Freed before another reader may take the bytes.
  std::string().swap(buffer_);
  give_back_budget();
}

void LineReader::share_budget(LineBudget& budget) {
  give_back_budget();
  budget_ = &budget;
  grow(buffer_.size());
}

void LineReader::grow(size_t size) {
  const size_t past = size > buffer_size_ ? size - buffer_size_ : 0;
  if (budget_ != nullptr && past > taken_) {
    const bool first = taken_ == 0;
    if (budget_->take(this, past - taken_) || first) holding_since_ = Clock::now();
    taken_ = past;
  }
  buffer_.resize(size);
}

void LineReader::shrink() {
  const size_t unread = end_ - start_;
  if (buffer_.size() <= buffer_size_ || unread > buffer_size_) return;
  {
    std::string kept(buffer_size_, '\0');
    std::memcpy(kept.data(), buffer_.data() + start_, unread);
    buffer_.swap(kept);
  }
  start_ = 0;
  end_ = unread;
  give_back_budget();
}

void LineReader::give_back_budget() {
  if (budget_ != nullptr && taken_ > 0) budget_->give_back(this, taken_);
  taken_ = 0;
}

LineReader::Status LineReader::next(std::string& line) {
  std::string_view view;
  const Status status = next(view);
  if (status == Status::Line || status == Status::NotUtf8) line.assign(view);
  return status;
}

LineReader::Status LineReader::next(std::string_view& line) {
  // The line passed on last is no longer needed.
  shrink();
  timed_out_ = false;
  size_t scanned = start_;
  for (;;) {
    const size_t at = std::string_view(buffer_.data(), end_).find('\n', scanned);
    // A line over the limit is not kept whole: what is held of it stays within the limit and one
    // read, and the reader stops there.
    if ((at != std::string::npos ? at : end_) - start_ > max_line_) {
      too_long_ = true;
      return Status::Failed;
    }
    if (at != std::string::npos || (eof_ && start_ < end_)) {
      const size_t stop_at = at != std::string::npos ? at : end_;
      size_t stop = stop_at;
      if (at != std::string::npos && stop > start_ && buffer_[stop - 1] == '\r') --stop;
      line = std::string_view(buffer_.data() + start_, stop - start_);
      start_ = at != std::string::npos ? at + 1 : end_;
      holding_since_ = Clock::now();
      size_t error_len = 0;
      if (utf8_valid_prefix(line, error_len) != line.size()) return Status::NotUtf8;
      return Status::Line;
    }
    if (eof_) return Status::End;
    // Keep the unread part only, then read more behind it. The buffer's size is its room: only
    // the first `end_` bytes hold what was read.
    if (start_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    scanned = end_;
    if (buffer_.size() - end_ < buffer_size_) grow(end_ + buffer_size_);
    // Waits for input through poll: a read blocked on a socket is also woken each time the peer
    // takes what this side wrote, and a link that streams output would wake its request reader
    // for every batch.
    for (;;) {
      const auto now = Clock::now();
      std::optional<Clock::time_point> wake = deadline_;
      if (budget_ != nullptr && taken_ > 0) {
        // A line that held its bytes long enough while another reader waits for them is given
        // up; until then the wait looks again every so often whether one does.
        const Clock::time_point due = holding_since_ + budget_->hold_limit();
        if (now >= due && budget_->wanted()) {
          given_up_ = true;
          return Status::Failed;
        }
        const Clock::time_point look = std::max(due, now + kHoldLook);
        if (!wake || look < *wake) wake = look;
      }
      int wait_ms = -1;
      if (wake) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
        wait_ms = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      pollfd wait{fd_, POLLIN, 0};
      const int ready = ::poll(&wait, 1, wait_ms);
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
      if (ready == 0 && deadline_ && Clock::now() >= *deadline_) {
        timed_out_ = true;
        return Status::Failed;
      }
    }
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Status::Failed;
    end_ += static_cast<size_t>(n);
    if (n == 0) eof_ = true;
  }
}

}  // namespace vesk::pty_daemon
