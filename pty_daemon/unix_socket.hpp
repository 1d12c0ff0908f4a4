// Descriptors and Unix domain stream sockets for the daemon link. Every descriptor is created
// close-on-exec, and writes never raise SIGPIPE.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::pty_daemon {

// An owned descriptor, closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The longest socket path that fits `sockaddr_un` with its terminating NUL.
inline constexpr size_t kMaxSocketPath = 107;

// Binds a listening socket at `path` (mode 0600, created under a private umask), non-blocking.
Fd listen_unix(const std::string& path);

// Takes one waiting connection from a non-blocking listener, blocking itself; none when nothing
// waits. Throws on other failures.
std::optional<Fd> accept_unix(int listener);

// True when the peer of a connected socket runs as this process's user.
bool peer_is_same_user(int fd);

// Connects to the socket at `path` (fails at once when nobody listens). A listener whose queue of
// connections waiting to be accepted is full makes the connect wait: for at most `limit` when one
// is given, then it fails as timed out. The socket's writes are left bounded by `limit`.
Fd connect_unix(const std::string& path,
                std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Writes all of `data`; throws `DaemonError` on failure (a closed peer included).
void send_all(int fd, std::string_view data);

// Makes a write on the socket fail once it has waited `limit` without sending a byte, so that a
// peer that stops reading cannot hold its writer. Throws `DaemonError`.
void bound_socket_writes(int fd, std::chrono::milliseconds limit);

// Bytes that the unfinished lines of several readers may hold together, beyond each reader's
// first buffer. A reader that would go past it waits until others give bytes back. One reader at
// a time may go past it, up to its own line limit, so that readers that each wait for the others'
// bytes still get on: together they hold at most the budget and one line. So that a reader whose
// peer never finishes its line cannot keep the others waiting, one line may hold bytes for at
// most `hold_limit` while another reader waits for them (see `LineReader::given_up`).
class LineBudget {
 public:
  LineBudget(size_t bytes, std::chrono::milliseconds hold_limit)
      : limit_(bytes), hold_limit_(hold_limit) {}
  LineBudget(const LineBudget&) = delete;
  LineBudget& operator=(const LineBudget&) = delete;

  // Takes `bytes` for `holder`, waiting while they do not fit and another holder is past the
  // budget. True when it had to wait.
  bool take(const void* holder, size_t bytes);
  // Gives back the `bytes` that `holder` took, all it held.
  void give_back(const void* holder, size_t bytes);
  // True while a reader waits in `take`.
  bool wanted() const { return waiting_ > 0; }
  std::chrono::milliseconds hold_limit() const { return hold_limit_; }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  const size_t limit_;
  const std::chrono::milliseconds hold_limit_;
  size_t used_ = 0;
  const void* past_ = nullptr;  // the holder that may go past the budget
  std::atomic<size_t> waiting_{0};
};

// Reads one line at a time from a descriptor through a buffer. It waits for input with poll, with
// no time limit unless one is set: a receive time-out set on the socket does not bound it. Once a
// line has been passed on, a buffer that grew for it shrinks back at the next call.
class LineReader {
 public:
  enum class Status { Line, End, Failed, NotUtf8 };

  explicit LineReader(int fd, size_t buffer_size = 8192) : fd_(fd), buffer_size_(buffer_size) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed (and a carriage return before it). A last line without
  // a line feed counts as a line. `End` at the end of the stream, `Failed` on a read error, at
  // a line longer than the limit (`too_long` tells which), at a line given up for the shared
  // budget (`given_up`) or once the deadline passed with no whole line read (`timed_out`; a
  // deadline already past reads what has arrived without waiting, and a next call goes on with
  // the same line), `NotUtf8` when the line is not valid UTF-8.
  Status next(std::string& line);
  // The same, without a copy: the line stays valid until the next call.
  Status next(std::string_view& line);

  // The most bytes a line may hold before its line feed; a longer one is not read on and fails.
  // None by default.
  void limit_lines(size_t max_bytes) { max_line_ = max_bytes; }
  bool too_long() const { return too_long_; }
  // True once a line was given up: it had held bytes of the shared budget for its hold limit and
  // another reader waited for them.
  bool given_up() const { return given_up_; }
  // True when the last `Failed` came from the deadline.
  bool timed_out() const { return timed_out_; }
  // The moment after which waiting for input fails; none by default.
  void wait_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    deadline_ = deadline;
  }
  // Counts what the buffer holds beyond its first `buffer_size` bytes against `budget`, which
  // must outlive the reader.
  void share_budget(LineBudget& budget);

 private:
  // Grows the buffer to `size` bytes, taking what goes past the first buffer from the budget.
  void grow(size_t size);
  // Back to the first buffer's size once what is unread fits it.
  void shrink();
  void give_back_budget();

  int fd_;
  size_t buffer_size_;
  size_t max_line_ = SIZE_MAX;
  bool too_long_ = false;
  bool timed_out_ = false;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  LineBudget* budget_ = nullptr;
  size_t taken_ = 0;  // taken from the budget
  // Since when the line being read holds bytes of the budget: from its first bytes taken, the
  // last line passed on or the end of a wait for the budget, whichever came last.
  std::chrono::steady_clock::time_point holding_since_;
  bool given_up_ = false;
  std::string buffer_;
  size_t start_ = 0;  // the first unread byte
  size_t end_ = 0;    // past the last byte read
  bool eof_ = false;
};

}  // namespace vesk::pty_daemon
