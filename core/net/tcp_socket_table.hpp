// Questions to the kernel's TCP socket table over NETLINK_SOCK_DIAG, as `ss` asks them: the one
// socket at an exact pair of ends, or every listening socket. An exact question is one hash
// lookup in the kernel, where reading /proc/net/tcp walks every bucket of the table (milliseconds
// of kernel time on a machine with a large table).
//
// The owner of a TCP socket is the user that created it; an accepted socket has its listener's.
// So the peer of a loopback connection tells who is at its other end, which SO_PEERCRED answers
// for Unix sockets only.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vesk::core::net {

// One socket of the table.
struct TcpSocketEntry {
  uint32_t uid = 0;
  uint64_t inode = 0;
  uint16_t local_port = 0;
  uint8_t state = 0;  // the kernel's TCP state number (1 established, 10 listen, ...)
};

class SocketTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The socket whose local end is `local` and remote end `remote` (both AF_INET, or both
// AF_INET6, IPv4-mapped addresses included). None when the kernel holds no such socket with an
// owner: a listener that would take a new connection at those ends, a closed connection's
// remains and a connection still being set up do not count. Throws SocketTableError when the
// kernel cannot be asked.
std::optional<TcpSocketEntry> find_tcp_socket(const sockaddr* local, const sockaddr* remote);

// The owner of the socket at the other end of the connected TCP socket `fd`, when that end is on
// this host: the entry with the two ends of `fd` swapped. A peer that the kernel is still setting
// up (no owner yet) is asked again for a short while. None when there is no such socket or the
// kernel cannot be asked.
std::optional<uint32_t> tcp_peer_uid(int fd);

// True when the connected socket's peer is a socket of this process's effective user: asked of
// the kernel's socket table for a TCP socket, by SO_PEERCRED for a Unix socket.
bool peer_is_this_user(int fd);

// Every TCP socket in the listening state, IPv4 and IPv6. Throws SocketTableError.
std::vector<TcpSocketEntry> listening_tcp_sockets();

}  // namespace vesk::core::net
