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

TEST(ListeningPorts, ReadsListeningLinesOfTheProcTables) {
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n";
  const std::string table =
      header +
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 111 1\n"
      "   1: 0100007F:1F91 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000 0 112 1\n"
      "   2: 00000000:+15b3 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 +113 1\n"
      "   3: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 0 1\n"
      "   4: 00000000:10000 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 114 1\n"
      "   5: 00000000 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 115 1\n"
      "   6: 00000000:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0\n"
      "   7: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000 0 0 116 1\n";
  const std::vector<std::pair<uint64_t, uint16_t>> expected = {
      {111, 8080}, {113, 5555}, {116, 3000}};
  EXPECT_EQ(listening_table_lines(table), expected);
  EXPECT_TRUE(listening_table_lines(header).empty());
  EXPECT_TRUE(listening_table_lines("").empty());
}

TEST(ListeningPorts, ReadsTheParentFromStat) {
  EXPECT_EQ(parent_of_stat("42 (a) b) (c) S 17 42 42"), 17u);
  EXPECT_EQ(parent_of_stat("42 (sh S 17"), 0u);
  EXPECT_EQ(parent_of_stat("42 (sh) S x"), 0u);
}

}  // namespace
}  // namespace vesk::server
