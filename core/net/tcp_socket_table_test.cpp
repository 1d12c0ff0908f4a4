// The kernel's socket table asked for single sockets and for listeners, with real loopback
// connections of this user and, through setpriv, of the user nobody.
#include "core/net/tcp_socket_table.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

extern char** environ;

namespace vesk::core::net {
namespace {

constexpr uid_t kNobody = 65534;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

uint16_t port_of(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                            : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
}

uint64_t inode_of(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  return info.st_ino;
}

// A socket listening on a free port of the loopback address of `family`.
int listener(int family = AF_INET) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (family == AF_INET) {
    const sockaddr_in address = loopback(0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  EXPECT_EQ(::listen(fd, 8), 0);
  return fd;
}

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(TcpSocketTable, TheSocketsOfThisUserAreFoundByTheirTwoEnds) {
  const int server = listener();
  const int client = connect_to(port_of(server));
  // Waiting in the listener's queue, the peer has no inode yet but has its listener's owner.
  EXPECT_EQ(tcp_peer_uid(client), ::geteuid());
  const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);

  // Both directions: the client asks for the accepted socket and the server for the client's.
  EXPECT_EQ(tcp_peer_uid(client), ::geteuid());
  EXPECT_EQ(tcp_peer_uid(accepted), ::geteuid());

  sockaddr_in client_end{}, server_end{};
  socklen_t length = sizeof client_end;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&client_end), &length);
  length = sizeof server_end;
  ::getsockname(accepted, reinterpret_cast<sockaddr*>(&server_end), &length);
  const auto found = find_tcp_socket(reinterpret_cast<const sockaddr*>(&server_end),
                                     reinterpret_cast<const sockaddr*>(&client_end));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->inode, inode_of(accepted));
  EXPECT_EQ(found->local_port, port_of(server));
  EXPECT_EQ(found->state, TCP_ESTABLISHED);

  ::close(client);
  ::close(accepted);
  ::close(server);
}

TEST(TcpSocketTable, AConnectionNotYetTakenByItsListenerIsTheListenersOwners) {
  const int server = listener();
  const int defer = 1;
  ASSERT_EQ(::setsockopt(server, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer), 0);
  const int client = connect_to(port_of(server));
  EXPECT_EQ(tcp_peer_uid(client), ::geteuid());
  ::close(client);
  ::close(server);
}

TEST(TcpSocketTable, EndsWithoutAConnectionFindNothing) {
  const int server = listener();
  const uint16_t port = port_of(server);
  // A port pair nobody holds, though the local port has a listener: the listener is not it.
  const sockaddr_in local = loopback(port), remote = loopback(1);
  EXPECT_FALSE(find_tcp_socket(reinterpret_cast<const sockaddr*>(&local),
                               reinterpret_cast<const sockaddr*>(&remote)));

  // A connection that was closed leaves no owned socket behind.
  const int client = connect_to(port);
  const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  sockaddr_in client_end{};
  socklen_t length = sizeof client_end;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&client_end), &length);
  ::close(client);
  ::close(accepted);
  const sockaddr_in server_end = loopback(port);
  EXPECT_FALSE(find_tcp_socket(reinterpret_cast<const sockaddr*>(&client_end),
                               reinterpret_cast<const sockaddr*>(&server_end)));

  // Mixed families are a question that cannot be asked.
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  EXPECT_THROW(find_tcp_socket(reinterpret_cast<const sockaddr*>(&local),
                               reinterpret_cast<const sockaddr*>(&v6)),
               SocketTableError);
  ::close(server);
}

TEST(TcpSocketTable, ListenersOfBothFamiliesAreListedWithTheirOwnerAndInode) {
  const int v4 = listener(AF_INET);
  const int v6 = listener(AF_INET6);
  const auto listening = listening_tcp_sockets();
  for (const int fd : {v4, v6}) {
    const auto found = std::find_if(listening.begin(), listening.end(),
                                    [&](const auto& entry) { return entry.inode == inode_of(fd); });
    ASSERT_NE(found, listening.end()) << "port " << port_of(fd);
    EXPECT_EQ(found->local_port, port_of(fd));
    EXPECT_EQ(found->uid, ::geteuid());
    EXPECT_EQ(found->state, TCP_LISTEN);
  }
  ::close(v4);
  ::close(v6);
}

// nobody, through setpriv: listens on a free port and prints it (deferring accept until data
// comes, so that a connection to it stays a bare request), connects to the port given, and holds
// both until its standard input ends.
constexpr const char* kNobodyScript = R"(
import socket, sys
server = socket.socket()
server.setsockopt(socket.IPPROTO_TCP, socket.TCP_DEFER_ACCEPT, 1)
server.bind(("127.0.0.1", 0))
server.listen(4)
client = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
print(server.getsockname()[1], flush=True)
held = server.accept()
sys.stdin.read()
)";

TEST(TcpSocketTable, TheSocketsOfAnotherUserAreTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const int server = listener();
  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const std::string port_text = std::to_string(port_of(server));
  const char* argv[] = {"setpriv",        "--reuid=65534",    "--regid=65534",
                        "--clear-groups", "/usr/bin/python3", "-c",
                        kNobodyScript,    port_text.c_str(),  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawnp(&pid, "setpriv", &actions, nullptr, const_cast<char**>(argv), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);

  std::string line;
  char c;
  while (::read(output[0], &c, 1) == 1 && c != '\n') line += c;
  ASSERT_FALSE(line.empty()) << "the script as nobody did not start";
  const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  const int client = connect_to(static_cast<uint16_t>(std::stoi(line)));

  EXPECT_EQ(tcp_peer_uid(accepted), kNobody);  // nobody's client, as our server sees it
  EXPECT_EQ(tcp_peer_uid(client), kNobody);    // nobody's listener, holding only the request
  const auto listening = listening_tcp_sockets();
  EXPECT_TRUE(std::any_of(listening.begin(), listening.end(), [&](const auto& entry) {
    return entry.local_port == std::stoi(line) && entry.uid == kNobody;
  }));

  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(output[0]);
  ::close(client);
  ::close(accepted);
  ::close(server);
}

}  // namespace
}  // namespace vesk::core::net
