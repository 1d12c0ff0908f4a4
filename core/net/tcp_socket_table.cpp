#include "core/net/tcp_socket_table.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace vesk::core::net {
namespace {

constexpr uint32_t kAllStates = ~0u;

SocketTableError system_error(const char* what, int error) {
  return SocketTableError(std::string(what) + ": " + std::strerror(error));
}

// A NETLINK_SOCK_DIAG socket, closed on destruction.
class DiagSocket {
 public:
  DiagSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    if (fd_ < 0) throw system_error("could not open a socket-table socket", errno);
    // The kernel answers at once; the limit only keeps a broken answer from hanging the caller.
    const timeval limit{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~DiagSocket() { ::close(fd_); }
  DiagSocket(const DiagSocket&) = delete;
  DiagSocket& operator=(const DiagSocket&) = delete;

  // Sends one request and hands every answered entry to `on_entry`, until the kernel's last
  // message (the single answer of an exact question, or the end of a dump). False when the
  // kernel answered that no such socket exists.
  bool ask(const inet_diag_req_v2& question, bool dump,
           const std::function<void(const inet_diag_msg&)>& on_entry) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    request.header.nlmsg_seq = 1;
    request.body = question;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
      sent = ::sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                      sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request)) {
      throw system_error("could not ask the socket table", sent < 0 ? errno : EIO);
    }
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw system_error("could not read the socket table", n < 0 ? errno : EIO);
      size_t left = static_cast<size_t>(n);
      for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
           message = NLMSG_NEXT(message, left)) {
        if (message->nlmsg_type == NLMSG_DONE) return true;
        if (message->nlmsg_type == NLMSG_ERROR) {
          const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
          if (message->nlmsg_len < NLMSG_LENGTH(sizeof *error)) {
            throw SocketTableError("the socket table's answer was cut short");
          }
          if (error->error == -ENOENT) return false;
          throw system_error("the socket table refused the question", -error->error);
        }
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
          continue;
        }
        on_entry(*static_cast<const inet_diag_msg*>(NLMSG_DATA(message)));
        if (!dump) return true;
      }
    }
  }

 private:
  int fd_;
};

TcpSocketEntry entry_of(const inet_diag_msg& message) {
  return TcpSocketEntry{message.idiag_uid, message.idiag_inode, ntohs(message.id.idiag_sport),
                        message.idiag_state};
}

// Fills the address and port of one end; false for a family other than IPv4 and IPv6.
bool put_end(const sockaddr* end, uint8_t family, __be32 (&address)[4], __be16& port) {
  if (end->sa_family != family) return false;
  if (family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(end);
    address[0] = v4->sin_addr.s_addr;
    port = v4->sin_port;
    return true;
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(end);
  std::memcpy(address, &v6->sin6_addr, sizeof v6->sin6_addr);
  port = v6->sin6_port;
  return true;
}

// The raw answer of an exact question: any socket the kernel finds at those ends.
std::optional<inet_diag_msg> lookup(DiagSocket& table, const sockaddr* local,
                                    const sockaddr* remote) {
  const uint8_t family = static_cast<uint8_t>(local->sa_family);
  if (family != AF_INET && family != AF_INET6) {
    throw SocketTableError("the socket table holds IPv4 and IPv6 sockets only");
  }
  inet_diag_req_v2 question{};
  question.sdiag_family = family;
  question.sdiag_protocol = IPPROTO_TCP;
  question.idiag_states = kAllStates;
  if (!put_end(local, family, question.id.idiag_src, question.id.idiag_sport) ||
      !put_end(remote, family, question.id.idiag_dst, question.id.idiag_dport)) {
    throw SocketTableError("the two ends of a socket must be of one address family");
  }
  question.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  question.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  std::optional<inet_diag_msg> found;
  table.ask(question, false, [&](const inet_diag_msg& message) { found = message; });
  // With no connection at those ends the kernel answers the listener of the local port instead.
  if (found && (found->id.idiag_sport != question.id.idiag_sport ||
                found->id.idiag_dport != question.id.idiag_dport)) {
    found.reset();
  }
  return found;
}

// The kernel's timer number of a TIME_WAIT entry.
constexpr uint8_t kTimeWaitTimer = 3;

// A connection still being set up: only its request exists, which the kernel reports as root's.
bool being_set_up(const inet_diag_msg& message) {
  return message.idiag_state == TCP_SYN_RECV;
}

// A connection's socket with an owner. Not a listener, and not the remains of a closed connection
// (a TIME_WAIT entry, whatever state it reports), which the kernel reports as root's. A
// connection waiting in its listener's queue has no inode yet but has its listener's owner.
bool has_owner(const inet_diag_msg& message) {
  return message.idiag_state != TCP_LISTEN && !being_set_up(message) &&
         message.idiag_timer != kTimeWaitTimer;
}

}  // namespace

std::optional<TcpSocketEntry> find_tcp_socket(const sockaddr* local, const sockaddr* remote) {
  DiagSocket table;
  auto found = lookup(table, local, remote);
  if (!found || !has_owner(*found)) return std::nullopt;
  return entry_of(*found);
}

std::optional<uint32_t> tcp_peer_uid(int fd) {
  sockaddr_storage local{}, remote{};
  socklen_t local_length = sizeof local, remote_length = sizeof remote;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_length) != 0) {
    return std::nullopt;
  }
  try {
    DiagSocket table;
    const auto found = lookup(table, reinterpret_cast<const sockaddr*>(&remote),
                              reinterpret_cast<const sockaddr*>(&local));
    if (!found) return std::nullopt;
    if (has_owner(*found)) return found->idiag_uid;
    if (!being_set_up(*found)) return std::nullopt;
    // A connect returns once the handshake's answer arrived; the far side holds only the
    // request until the last acknowledgement is taken (or, with TCP_DEFER_ACCEPT, until data
    // comes). The socket it becomes is its listener's, and the listener of those ends is the
    // one the kernel finds for any other remote end: another user can neither bind beside it
    // nor join its port's group.
    sockaddr_storage anywhere{};
    anywhere.ss_family = remote.ss_family;
    const auto listener = lookup(table, reinterpret_cast<const sockaddr*>(&remote),
                                 reinterpret_cast<const sockaddr*>(&anywhere));
    if (listener && listener->idiag_state == TCP_LISTEN) return listener->idiag_uid;
  } catch (const SocketTableError&) {
  }
  return std::nullopt;
}

bool peer_is_this_user(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  if (local.ss_family == AF_UNIX) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
  }
  return tcp_peer_uid(fd) == ::geteuid();
}

std::vector<TcpSocketEntry> listening_tcp_sockets() {
  std::vector<TcpSocketEntry> entries;
  DiagSocket table;
  for (const uint8_t family : {AF_INET, AF_INET6}) {
    inet_diag_req_v2 question{};
    question.sdiag_family = family;
    question.sdiag_protocol = IPPROTO_TCP;
    question.idiag_states = 1u << TCP_LISTEN;
    table.ask(question, true,
              [&](const inet_diag_msg& message) { entries.push_back(entry_of(message)); });
  }
  return entries;
}

}  // namespace vesk::core::net
