#include "pty_daemon/client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <thread>

#include "core/text/trim.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/error.hpp"
#include "pty_daemon/thread_name.hpp"
#include "pty_daemon/unix_socket.hpp"
#include "pty_daemon/utf8_stream_decoder.hpp"

namespace vesk::pty_daemon {

class LinkConnection {
 public:
  explicit LinkConnection(Fd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  void shut_down() { ::shutdown(fd_.get(), SHUT_RDWR); }

 private:
  Fd fd_;
};

struct DaemonLink::Handle {
  explicit Handle(std::shared_ptr<LinkConnection> c) : connection(std::move(c)) {}
  ~Handle() { connection->shut_down(); }
  std::shared_ptr<LinkConnection> connection;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kUsageLineLimit = 1048576;
constexpr size_t kLinkReadSize = 65536;

struct FolderAddress {
  std::string address;
  std::string token;
};

FolderAddress read_folder(const std::filesystem::path& folder) {
  FolderAddress found;
  found.address = core::text::trim(read_whole_file(folder / kAddressFile));
  found.token = core::text::trim(read_whole_file(folder / kTokenFile));
  return found;
}

std::string hello_line(const std::string& token) {
  return serialize_daemon_request(request::Hello{token}) + "\n";
}

// A reply line as a message; the failures of a handshake reply. One that is not UTF-8 fails with
// the decoding error alone: where the bad sequence begins and how long it is.
Message parse_reply(const std::string& line) {
  size_t error_len = 0;
  if (const size_t valid = utf8_valid_prefix(line, error_len); valid != line.size()) {
    const std::string where = " from index " + std::to_string(valid);
    throw DaemonError(DaemonError::Kind::InvalidData,
                      error_len == 0 ? "incomplete utf-8 byte sequence" + where
                                     : "invalid utf-8 sequence of " + std::to_string(error_len) +
                                           " bytes" + where);
  }
  try {
    return parse_daemon_message(line);
  } catch (const json::Error& e) {
    throw DaemonError(DaemonError::Kind::InvalidData, e.message());
  }
}

// Bounds each blocking read and write of the socket by `limit`; 0 removes the bound.
void set_io_limit(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

DaemonError unexpected_eof() {
  return DaemonError(DaemonError::Kind::UnexpectedEof, "unexpected end of file");
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// The next message of the link; false once it ended or failed. A line that is not UTF-8 or does
// not parse is passed over; the stream goes on after it.
bool next_link_message(LineReader& reader, std::string_view& line, Message& message) {
  for (LineReader::Status status; (status = reader.next(line)) != LineReader::Status::End &&
                                  status != LineReader::Status::Failed;) {
    if (status == LineReader::Status::NotUtf8) continue;
    try {
      message = parse_checked_daemon_message(line);
      return true;
    } catch (const json::Error&) {
    }
  }
  return false;
}

void read_link_messages(std::shared_ptr<LinkConnection> connection, Sender<Message> sender) {
  name_this_thread("daemon-link-rd");
  // Output lines run to about 20 KiB: reads of 64 KiB take several at once.
  LineReader reader(connection->fd(), kLinkReadSize);
  std::string_view line;
  Message message;
  while (next_link_message(reader, line, message)) {
    const std::string* error = error_text(message);
    const bool last = error != nullptr && *error == kFellBehind;
    if (!sender.send(std::move(message)) || last) return;
  }
}

// A link read and written against one deadline (the usage query).
class DeadlineLink {
 public:
  DeadlineLink(Fd fd, Clock::time_point deadline) : fd_(std::move(fd)), deadline_(deadline) {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
  }

  void write_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) throw os_error("could not write to the daemon link", errno);
      wait_for(POLLOUT);
    }
    if (Clock::now() >= deadline_) throw timed_out();
  }

  // One line of at most `limit` bytes with its line feed.
  std::string read_line(size_t limit) {
    std::string line;
    for (;;) {
      const size_t at = buffer_.find('\n');
      if (at != std::string::npos) {
        if (at + 1 > limit) break;
        line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return line;
      }
      if (buffer_.size() > limit) break;
      char chunk[8192];
      const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n > 0) {
        buffer_.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) throw os_error("could not read the daemon link", errno);
      // No data yet; a link the daemon closed also waits here until the deadline.
      if (n == 0) {
        sleep_a_little();
      } else {
        wait_for(POLLIN);
      }
    }
    throw DaemonError(DaemonError::Kind::InvalidData, "the daemon's reply line is too long");
  }

 private:
  DaemonError timed_out() const {
    return DaemonError(DaemonError::Kind::TimedOut, "the daemon did not answer in time");
  }
  // Waits until the socket is ready for `events` or the deadline passes (then throws): one wake-up
  // when the daemon answers, instead of one every few milliseconds while it works.
  void wait_for(short events) {
    const auto now = Clock::now();
    if (now >= deadline_) throw timed_out();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
    pollfd entry{fd_.get(), events, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) > 0 &&
        (entry.revents & (POLLHUP | POLLERR)) && !(entry.revents & events)) {
      sleep_a_little();
    }
  }
  void sleep_a_little() {
    const auto now = Clock::now();
    if (now >= deadline_) throw timed_out();
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(4), deadline_ - now));
  }

  Fd fd_;
  Clock::time_point deadline_;
  std::string buffer_;
};

}  // namespace

DaemonLink::DaemonLink(std::shared_ptr<LinkConnection> connection)
    : handle_(std::make_shared<Handle>(std::move(connection))) {}

void DaemonLink::write_line(std::string_view text) const {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  send_all(handle_->connection->fd(), line);
}

const std::shared_ptr<LinkConnection>& DaemonLink::connection() const {
  return handle_->connection;
}

DaemonLink connect_daemon(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  const FolderAddress found = read_folder(folder);
  auto connection = std::make_shared<LinkConnection>(connect_unix(found.address, limit));
  DaemonLink link(connection);
  // The handshake is bounded; the link's later reads (its reader thread) wait without limit.
  set_io_limit(connection->fd(), limit);
  send_all(connection->fd(), hello_line(found.token));
  // Byte by byte, so that nothing after the reply is taken from a later reader.
  std::string line;
  for (;;) {
    char c;
    const ssize_t n = ::read(connection->fd(), &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      throw DaemonError(DaemonError::Kind::TimedOut, "the daemon did not answer in time");
    }
    if (n < 0) throw os_error("could not read the daemon link", errno);
    if (n == 0) throw unexpected_eof();
    if (c == '\n') break;
    line.push_back(c);
  }
  set_io_limit(connection->fd(), std::chrono::milliseconds(0));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const Message reply = parse_reply(line);
  if (!std::holds_alternative<message::Ok>(reply)) {
    throw DaemonError(DaemonError::Kind::Refused,
                      "the daemon refused this connection: " + render_message(reply));
  }
  return link;
}

void spawn_link_drain(const DaemonLink& link) {
  std::thread([connection = link.connection()] {
    name_this_thread("daemon-link-dr");
    LineReader reader(connection->fd());
    std::string line;
    for (LineReader::Status status; (status = reader.next(line)) != LineReader::Status::End &&
                                    status != LineReader::Status::Failed;) {
    }
  }).detach();
}

void spawn_link_watch(const DaemonLink& link, std::function<void(Message)> each) {
  std::thread([connection = link.connection(), each = std::move(each)] {
    name_this_thread("daemon-link-an");
    LineReader reader(connection->fd());
    std::string_view line;
    Message message;
    while (next_link_message(reader, line, message)) each(std::move(message));
  }).detach();
}

Receiver<Message> spawn_link_reader(const DaemonLink& link, size_t queue_limit) {
  auto [sender, receiver] = make_channel<Message>(queue_limit);
  std::thread(read_link_messages, link.connection(), std::move(sender)).detach();
  return std::move(receiver);
}

DaemonClient connect_daemon_client(const std::filesystem::path& folder,
                                   std::chrono::milliseconds limit) {
  DaemonLink link = connect_daemon(folder, limit);
  Receiver<Message> messages = spawn_link_reader(link);
  return DaemonClient{std::move(link), std::move(messages)};
}

DaemonClient connect_bounded_daemon_client(const std::filesystem::path& folder, size_t queue_limit,
                                           std::chrono::milliseconds send_limit) {
  DaemonLink link = connect_daemon(folder);
  bound_socket_writes(link.connection()->fd(), send_limit);
  Receiver<Message> messages = spawn_link_reader(link, queue_limit);
  return DaemonClient{std::move(link), std::move(messages)};
}

void write_request_line(const DaemonLink& link, const Request& request) {
  link.write_line(serialize_daemon_request(request));
}

void send_daemon_event(DaemonClient& client, const Request& request) {
  write_request_line(client.link, request);
}

bool deliver_hook_to_daemon(const std::filesystem::path& folder, const std::string& session,
                            const std::string& harness, const std::string& payload_text,
                            std::chrono::milliseconds limit) {
  try {
    DaemonClient client = connect_daemon_client(folder);
    send_daemon_event(client, Request(request::Event{session, harness, payload_text}));
    Message reply;
    return client.messages.recv_for(limit, reply) == RecvStatus::Item &&
           std::holds_alternative<message::Ok>(static_cast<const Message::variant&>(reply));
  } catch (const std::exception&) {
    return false;
  }
}

RecvStatus recv_daemon_message(DaemonClient& client, std::chrono::milliseconds timeout,
                               Message& out) {
  return client.messages.recv_for(timeout, out);
}

DaemonUsageTotals query_daemon_usage(const std::filesystem::path& folder,
                                     std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const FolderAddress found = read_folder(folder);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  DeadlineLink link(connect_unix(found.address, left), deadline);
  link.write_all(hello_line(found.token));
  if (!std::holds_alternative<message::Ok>(parse_reply(link.read_line(kUsageLineLimit)))) {
    throw DaemonError(DaemonError::Kind::Refused, "the daemon refused this connection");
  }
  link.write_all(serialize_daemon_request(request::Usage{}) + "\n");
  const Message reply = parse_reply(link.read_line(kUsageLineLimit));
  const auto* usage = std::get_if<message::Usage>(&reply);
  if (usage == nullptr) {
    throw DaemonError(DaemonError::Kind::InvalidData,
                      "the daemon answered " + render_message(reply));
  }
  DaemonUsageTotals totals;
  totals.sessions = usage->sessions.size();
  for (const SessionUsage& entry : usage->sessions) {
    totals.memory_kib = saturating_add(totals.memory_kib, entry.memory_kib);
    totals.cpu_millis = saturating_add(totals.cpu_millis, entry.cpu_millis);
  }
  return totals;
}

}  // namespace vesk::pty_daemon
