// Listening ports of a worktree from the real /proc, with listeners this test starts.
#include "server/listening_ports.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.hpp"

namespace vesk::server {
namespace {

namespace fs = std::filesystem;

// A child process that listens on a loopback port from `cwd` (after `hop`, a child of its own
// that listens from elsewhere while it waits in `cwd`).
struct Listener {
  Listener(const fs::path& cwd, bool hop) {
    int ports[2];
    EXPECT_EQ(::pipe(ports), 0);
    pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);  // one group, ended whole by the destructor
      if (::chdir(cwd.c_str()) != 0) _exit(1);
      if (hop && ::fork() != 0) {
        ::pause();
        _exit(0);
      }
      if (hop && ::chdir("/") != 0) _exit(1);
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 1) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        _exit(1);
      }
      const uint16_t port = ntohs(address.sin_port);
      if (::write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
      ::pause();
      _exit(0);
    }
    ::setpgid(pid, pid);
    ::close(ports[1]);
    EXPECT_EQ(::read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(ports[0]);
  }
  ~Listener() {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  uint16_t port = 0;
};

TEST(ListeningPorts, ProcessesInTheWorktreeOrUnderAnAncestorThere) {
  testing::TempDir temp;
  fs::create_directories(temp / "app");
  fs::create_directories(temp / "app2");
  Listener direct(temp / "app", false);
  Listener through_parent(temp / "app", true);
  Listener neighbour(temp / "app2", false);

  const std::vector<uint16_t> ports = listening_ports((temp / "app").string());
  auto has = [&](uint16_t port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
  };
  EXPECT_TRUE(has(direct.port));
  EXPECT_TRUE(has(through_parent.port));
  EXPECT_FALSE(has(neighbour.port));  // /app2 is not under /app
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
}

TEST(ListeningPorts, ReadsTheParentFromStat) {
  EXPECT_EQ(parent_of_stat("42 (a) b) (c) S 17 42 42"), 17u);
  EXPECT_EQ(parent_of_stat("42 (sh S 17"), 0u);
  EXPECT_EQ(parent_of_stat("42 (sh) S x"), 0u);
}

}  // namespace
}  // namespace vesk::server
